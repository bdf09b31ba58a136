// The kernel set of each processor level, and what its entries accept.
#pragma once

#include "cpu/processor_level.h"
#include "kernels/kernel_set.h"

namespace venthra {

// The level's set and contracts from the table.
const KernelSet& KernelSetFor(ProcessorLevel level);
const KernelContracts& KernelContractsFor(ProcessorLevel level);

}  // namespace venthra
