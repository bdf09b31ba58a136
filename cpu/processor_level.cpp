#include "cpu/processor_level.h"

#include <cpuid.h>

namespace venthra {
namespace {

constexpr uint32_t kIdFlag = 0x200000;
constexpr uint32_t kSseBit = 0x2000000;
constexpr uint32_t k3DNowBit = 0x80000000;
constexpr uint32_t kExtendedLeaves = 0x80000000;
constexpr uint32_t kExtendedFeatures = 0x80000001;

// Flips the ID flag, reads the flags back and restores them as they were.
bool HardwareIdFlagFlips() {
    uintptr_t before, after;
#if defined(__x86_64__)
    __asm__ volatile(
        "pushfq\n\t"
        "popq %0\n\t"
        "movq %0, %1\n\t"
        "xorq %2, %1\n\t"
        "pushq %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %1\n\t"
        "pushq %0\n\t"
        "popfq"
        : "=&r"(before), "=&r"(after)
        : "i"(kIdFlag)
        : "cc");
#else
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl"
        : "=&r"(before), "=&r"(after)
        : "i"(kIdFlag)
        : "cc");
#endif
    return ((before ^ after) & kIdFlag) != 0;
}

CpuidRegisters HardwareQuery(uint32_t leaf) {
    CpuidRegisters r{};
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint32_t HardwareProbe() {
    return ProbeProcessorFeatures();
}

}  // namespace

CpuIdentification HardwareIdentification() {
    return CpuIdentification{HardwareIdFlagFlips, HardwareQuery};
}

ProcessorLevel DetectProcessorLevelWith(const CpuIdentification& identification) {
    if (!identification.idFlagFlips()) return LevelScalar;
    if (identification.query(1).edx & kSseBit) return LevelSse;
    if (identification.query(kExtendedLeaves).eax < kExtendedFeatures) return LevelScalar;
    if (identification.query(kExtendedFeatures).edx & k3DNowBit) return Level3DNow;
    return LevelScalar;
}

ProcessorLevel DetectProcessorLevel() {
    return DetectProcessorLevelWith(HardwareIdentification());
}

uint32_t ProbeProcessorFeaturesWith(bool (*runSseInstruction)()) {
    return runSseInstruction() ? kFeatureOsRunsSse : 0u;
}

uint32_t ProbeProcessorFeatures() {
    return ProbeProcessorFeaturesWith(RunSseInstructionGuarded);
}

ProcessorLevel ChooseProcessorLevel(ProcessorLevel detected, uint32_t (*probe)()) {
    if (detected == LevelSse && (probe() & kFeatureOsRunsSse) == 0) return LevelScalar;
    return detected;
}

ProcessorLevel ChooseProcessorLevel() {
    return ChooseProcessorLevel(DetectProcessorLevel(), HardwareProbe);
}

const char* ProcessorLevelName(ProcessorLevel level) {
    switch (level) {
        case LevelScalar:
            return "scalar";
        case Level3DNow:
            return "3dnow";
        case LevelSse:
            return "sse";
    }
    return "unknown";
}

}  // namespace venthra
