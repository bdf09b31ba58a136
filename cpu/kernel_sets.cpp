#include "cpu/kernel_sets.h"

#include <atomic>

namespace venthra {
namespace {

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// Whether this processor runs AVX2: 0 not asked yet, 1 no, 2 yes. A constant-initialised atomic
// rather than a function-local static, whose guard would pull the C++ runtime's exception
// machinery into the module; hosts set up their workers one after another, so the question is
// asked once.
std::atomic<int> gRunsAvx2{0};

bool ThisProcessorRunsAvx2() {
    int known = gRunsAvx2.load(std::memory_order_relaxed);
    if (known == 0) {
        known = RunsAvx2(ThisProcessorAndSystem()) ? 2 : 1;
        gRunsAvx2.store(known, std::memory_order_relaxed);
    }
    return known == 2;
}
#endif

}  // namespace

const KernelSet& KernelSetFor(ProcessorLevel level) {
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    // The scalar level's lines go in batches wherever the processor runs AVX2: the same bits,
    // faster.
    if (level == LevelScalar && ThisProcessorRunsAvx2()) return kScalarBatchedKernels;
#endif
    return *kProcessorLevels[level].kernels;
}

const KernelContracts& KernelContractsFor(ProcessorLevel level) {
    return *kProcessorLevels[level].contracts;
}

}  // namespace venthra
