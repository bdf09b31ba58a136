#include "cpu/kernel_sets.h"

namespace venthra {

const KernelSet& KernelSetFor(ProcessorLevel level) {
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    // The scalar level's lines go in batches wherever the processor runs AVX2: the same bits,
    // faster. Asked once; the answer cannot change while the program runs.
    static const bool scalarInBatches = RunsAvx2(ThisProcessorAndSystem());
    if (level == LevelScalar && scalarInBatches) return kScalarBatchedKernels;
#endif
    return *kProcessorLevels[level].kernels;
}

const KernelContracts& KernelContractsFor(ProcessorLevel level) {
    return *kProcessorLevels[level].contracts;
}

}  // namespace venthra
