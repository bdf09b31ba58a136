#include "cpu/kernel_sets.h"

namespace venthra {
namespace {

const KernelSet* const kKernelSets[kProcessorLevelCount] = {
    &kScalarKernels,  // LevelScalar
    &k3DNowKernels,   // Level3DNow
    &kSseKernels,     // LevelSse
};

}  // namespace

const KernelSet& KernelSetFor(ProcessorLevel level) {
    return *kKernelSets[level];
}

}  // namespace venthra
