/*
 * Turns the --kernels text into a KernelChoice and the choice into a processor level.
 * ParseKernelChoice matches the text against the names in kProcessorLevels, KernelChoiceNames
 * lists those names for its messages, and ResolveKernelLevel picks the widest level this processor
 * runs or checks the named one.
 */
#include "venthra/kernel_choice.h"

namespace venthra {

bool ParseKernelChoice(const std::string& text, KernelChoice* choice, std::string* error) {
    if (text == "auto") {
        *choice = KernelChoice{};
        return true;
    }
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        if (text == entry.name) {
            *choice = KernelChoice{false, entry.level};
            return true;
        }
    }
    *error = "--kernels: expected one of " + KernelChoiceNames() + ", got '" + text + "'";
    return false;
}

std::string KernelChoiceNames() {
    std::string names = "auto";
    for (const ProcessorLevelEntry& entry : kProcessorLevels)
        names += std::string("|") + entry.name;
    return names;
}

bool ResolveKernelLevel(const KernelChoice& choice, ProcessorLevel* level, std::string* error) {
    if (choice.automatic) {
        // The table lists the levels from the narrowest up.
        *level = LevelScalar;
        // Each runnable entry overwrites the one before it, so the widest runnable level wins, and
        // scalar stays when none runs.
        for (const ProcessorLevelEntry& entry : kProcessorLevels) {
            if (ProcessorRuns(entry.level)) *level = entry.level;
        }
        return true;
    }
    *level = choice.level;
    if (ProcessorRuns(choice.level)) return true;
    *error = std::string("--kernels ") + ProcessorLevelName(choice.level) +
             ": this processor (or its operating system) cannot run these kernels; use "
             "--kernels auto or scalar";
    return false;
}

}  // namespace venthra
