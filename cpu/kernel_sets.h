// The kernel set of each processor level, and what its entries accept.
#pragma once

#include "cpu/processor_level.h"
#include "kernels/kernel_set.h"

namespace venthra {

// The level's set from the table, except that the scalar level comes with its batch set where
// the processor runs AVX2 (the same results, faster).
const KernelSet& KernelSetFor(ProcessorLevel level);
const KernelContracts& KernelContractsFor(ProcessorLevel level);

}  // namespace venthra
