// The line pass with the transforms and the suppression run on several lines at once, one line
// per lane of a batch kernel set. The results equal the per-line pass run with the level the
// set reproduces (the SSE level for the wide sets, the scalar level for the scalar batch set),
// byte for byte.
#pragma once

#include "kernels/batch_kernel_set.h"
#include "passes/passes.h"

namespace venthra {

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// As RemoveLineDots. Uses the workspace's planeA for the batch being filtered (3 x 1024 x lanes
// floats), planeB for the filtered lines (up to 1024 x 1024 floats) and lineWork for one
// sample position of every line; lineA, lineB and the threshold block are not touched.
void RemoveLineDotsBatched(LineDirection direction, const LumaFrame& frame,
                           const ProcessRegion& region, const LineThresholds& thresholds,
                           const BatchKernelSet& kernels, const Workspace& workspace);
#endif

}  // namespace venthra
