#include "venthra/kernel_choice.h"

#include <cpuid.h>

namespace venthra {

bool ProcessorCanRun(ProcessorLevel level) {
    switch (level) {
        case LevelScalar:
            return true;
        case LevelSse:
            return DetectProcessorLevel() == LevelSse &&
                   (ProbeProcessorFeatures() & kFeatureOsRunsSse) != 0;
        case Level3DNow: {
            unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
            __cpuid(0x80000000u, eax, ebx, ecx, edx);
            if (eax < 0x80000001u) return false;
            __cpuid(0x80000001u, eax, ebx, ecx, edx);
            return (edx & 0x80000000u) != 0;
        }
    }
    return false;
}

bool ResolveKernelLevel(KernelChoice choice, ProcessorLevel* level, std::string* error) {
    switch (choice) {
        case KernelChoice::automatic:
            *level = ChooseProcessorLevel();
            return true;
        case KernelChoice::scalar:
            *level = LevelScalar;
            return true;
        case KernelChoice::threeDNow:
            *level = Level3DNow;
            break;
        case KernelChoice::sse:
            *level = LevelSse;
            break;
    }
    if (ProcessorCanRun(*level)) return true;
    *error = std::string("--kernels ") +
             (*level == LevelSse ? "sse: this processor (or system) cannot run SSE"
                                 : "3dnow: this processor cannot run 3DNow!") +
             " instructions; use --kernels auto or scalar";
    return false;
}

}  // namespace venthra
