// Which kernel set a run uses: the name given on the command line, checked against what this
// processor (and its operating system) can run.
#pragma once

#include <string>

#include "cpu/processor_level.h"

namespace venthra {

enum class KernelChoice { automatic, scalar, threeDNow, sse };

// Whether this processor can run a level's instructions.
bool ProcessorCanRun(ProcessorLevel level);

// The level a choice stands for; false with a one-line reason when this processor cannot run
// it.
bool ResolveKernelLevel(KernelChoice choice, ProcessorLevel* level, std::string* error);

}  // namespace venthra
