// The temporal pass with the transforms run on several lines at once, one line per lane of a
// batch kernel set: the row split and the row merge a batch of rows at a time, the column
// smoothing a batch of neighbouring columns at a time. The results equal the per-line pass run
// with the level the set reproduces (the SSE level for the wide sets, the scalar level for the
// scalar batch set), byte for byte.
#pragma once

#include <cstdint>

#include "kernels/batch_kernel_set.h"
#include "passes/passes.h"

namespace venthra {

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// Whether planes of `height` rows leave room for the batches of a set of `lanes` lanes: the
// three batches (3 x 1024 x lanes floats) live in the half of planeB that the pass does not
// need, height x 512 floats.
bool TemporalBatchesFit(int32_t height, int32_t lanes);

// As RemoveTemporalDots, for frames where TemporalBatchesFit. planeA holds the rows' delayed
// analyses (1024 floats a row), planeB their second detail bands (512 floats a row) and after
// those the batches; whole batches of rows stay in the batch layout there, the last
// height % lanes rows row by row. lineWork, lineA, lineB and the threshold block are not
// touched.
void RemoveTemporalDotsBatched(const LumaFrame& frame, const ProcessRegion& region,
                               const BatchKernelSet& kernels, const Workspace& workspace,
                               const ConstLumaView* input = nullptr);
#endif

}  // namespace venthra
