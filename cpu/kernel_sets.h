// The kernel set of each processor level, through one constant table indexed by level.
#pragma once

#include "cpu/processor_level.h"
#include "kernels/kernel_set.h"

namespace venthra {

const KernelSet& KernelSetFor(ProcessorLevel level);

}  // namespace venthra
