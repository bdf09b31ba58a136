/*
 * Returns the kernel set and contracts that a processor level's table entry points to.
 */
#include "cpu/kernel_sets.h"

namespace venthra {

const KernelSet& KernelSetFor(ProcessorLevel level) {
    return *kProcessorLevels[level].kernels;
}

const KernelContracts& KernelContractsFor(ProcessorLevel level) {
    return *kProcessorLevels[level].contracts;
}

}  // namespace venthra
