// Each level's kernel set and the contracts of its per-line entries, defined in the level's own
// file (level_<name>.cpp, which includes this header, so that every definition is checked
// against its declaration here). The table of levels in cpu/ names them.
#pragma once

#include "kernels/batch_kernel_set.h"
#include "kernels/kernel_set.h"

namespace venthra {

extern const KernelSet kScalarKernels;
extern const KernelContracts kScalarContracts;
extern const KernelSet k3DNowKernels;
extern const KernelContracts k3DNowContracts;
extern const KernelSet kSseKernels;
extern const KernelContracts kSseContracts;
#if defined(VENTHRA_HAS_BATCH_KERNELS)
// The scalar level's per-line entries with the scalar batch set (the same bits, AVX2 needed).
extern const KernelSet kScalarBatchedKernels;
// The SSE level's per-line entries with the AVX2 and the AVX-512 batch sets.
extern const KernelSet kAvx2Kernels;
extern const KernelSet kAvx512Kernels;
#endif

}  // namespace venthra
