// Which kernel set a run uses: the name given on the command line, checked against what this
// processor (and its operating system) can run.
#pragma once

#include <string>

#include "cpu/processor_level.h"

namespace venthra {

struct KernelChoice {
    bool automatic = true;
    ProcessorLevel level = LevelScalar;  // when not automatic
};

// "auto" or a level's name; false with a one-line reason otherwise.
bool ParseKernelChoice(const std::string& text, KernelChoice* choice, std::string* error);

// "auto|scalar|3dnow|sse...": every name --kernels takes.
std::string KernelChoiceNames();

// The level a choice stands for: auto is the widest level this processor and its operating
// system run. False with a one-line reason when the named level cannot run here.
bool ResolveKernelLevel(const KernelChoice& choice, ProcessorLevel* level, std::string* error);

}  // namespace venthra
