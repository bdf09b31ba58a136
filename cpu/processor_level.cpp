#include "cpu/processor_level.h"

#include <cpuid.h>

namespace venthra {
namespace {

constexpr uint32_t kIdFlag = 0x200000;
constexpr uint32_t kSseBit = 0x2000000;
constexpr uint32_t k3DNowBit = 0x80000000;
constexpr uint32_t kExtendedLeaves = 0x80000000;
constexpr uint32_t kExtendedFeatures = 0x80000001;
constexpr uint32_t kOsxsaveBit = 1u << 27;   // leaf 1 ECX: the system enabled XGETBV
constexpr uint32_t kAvxBit = 1u << 28;       // leaf 1 ECX
constexpr uint32_t kAvx2Bit = 1u << 5;       // leaf 7 EBX
constexpr uint32_t kAvx512FBit = 1u << 16;   // leaf 7 EBX
constexpr uint32_t kAvx512BwBit = 1u << 30;  // leaf 7 EBX: 8- and 16-bit elements
constexpr uint32_t kAvx512VlBit = 1u << 31;  // leaf 7 EBX: those also in 128 and 256 bits
constexpr uint32_t kBmi2Bit = 1u << 8;       // leaf 7 EBX
constexpr uint32_t kLzcntBit = 1u << 5;      // leaf 0x80000001 ECX
constexpr uint32_t kStructuredFeatures = 7;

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

// Sub-leaf 0 always: leaf 7 has sub-leaves, and the other leaves ignore ECX.
CpuidRegisters HardwareQuery(uint32_t leaf) {
    CpuidRegisters r{};
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

#if defined(VENTHRA_HAS_BATCH_KERNELS)
uint64_t HardwareEnabledRegisterState() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t{high} << 32) | low;
}
#else
// No level of these builds uses registers beyond SSE's, and XGETBV is past what they assume.
uint64_t HardwareEnabledRegisterState() {
    return 0;
}
#endif

uint32_t HardwareProbe() {
    return ProbeProcessorFeatures();
}

// The feature tests detection and the capability tests share. Both assume the identification
// instruction exists (the ID flag flips).
bool ReportsSse(const CpuIdentification& identification) {
    return (identification.query(1).edx & kSseBit) != 0;
}

// Processors before the extended leaves answer leaf 0x80000000 with whatever the highest basic
// leaf holds, so the answer must be in the extended range before leaf 0x80000001 means anything.
bool Reports3DNow(const CpuIdentification& identification) {
    if (identification.query(kExtendedLeaves).eax < kExtendedFeatures) return false;
    return (identification.query(kExtendedFeatures).edx & k3DNowBit) != 0;
}

// A processor with SSE still faults on its instructions when the operating system does not save
// the SSE registers; 3DNow! lives in the x87 registers, which every system saves.
bool SystemRunsSse(uint32_t (*probe)()) {
    return (probe() & kFeatureOsRunsSse) != 0;
}

// Leaf 7's EBX, or 0 on a processor whose highest basic leaf is below it.
uint32_t StructuredFeatures(const CpuIdentification& identification) {
    if (identification.query(0).eax < kStructuredFeatures) return 0;
    return identification.query(kStructuredFeatures).ebx;
}

// Leaf 0x80000001's ECX, or 0 before the extended leaves (see Reports3DNow).
uint32_t ExtendedFeaturesEcx(const CpuIdentification& identification) {
    if (identification.query(kExtendedLeaves).eax < kExtendedFeatures) return 0;
    return identification.query(kExtendedFeatures).ecx;
}

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// The processor has AVX and the system saves the SSE and YMM state; XGETBV is executed only
// when the processor says the system enabled it (otherwise it faults).
bool SystemSavesYmm(const ProcessorAndSystem& machine) {
    const uint32_t ecx = machine.identification.query(1).ecx;
    if ((ecx & kOsxsaveBit) == 0 || (ecx & kAvxBit) == 0) return false;
    const uint64_t needed = kStateSse | kStateAvx;
    return (machine.enabledRegisterState() & needed) == needed;
}
#endif

}  // namespace

CpuIdentification HardwareIdentification() {
    return CpuIdentification{HardwareIdFlagFlips, HardwareQuery};
}

ProcessorAndSystem ThisProcessorAndSystem() {
    return ProcessorAndSystem{HardwareIdentification(), HardwareProbe,
                              HardwareEnabledRegisterState};
}

bool RunsScalar(const ProcessorAndSystem&) {
    return true;
}

bool Runs3DNow(const ProcessorAndSystem& machine) {
    return machine.identification.idFlagFlips() && Reports3DNow(machine.identification);
}

bool RunsSse(const ProcessorAndSystem& machine) {
    return machine.identification.idFlagFlips() && ReportsSse(machine.identification) &&
           SystemRunsSse(machine.probeFeatures);
}

#if defined(VENTHRA_HAS_BATCH_KERNELS)
bool RunsAvx2(const ProcessorAndSystem& machine) {
    if (!RunsSse(machine) || !SystemSavesYmm(machine)) return false;
    return (StructuredFeatures(machine.identification) & kAvx2Bit) != 0;
}

bool RunsAvx512(const ProcessorAndSystem& machine) {
    if (!RunsAvx2(machine)) return false;
    constexpr uint32_t kAll = kAvx512FBit | kAvx512BwBit | kAvx512VlBit;
    if ((StructuredFeatures(machine.identification) & kAll) != kAll) return false;
    return (machine.enabledRegisterState() & kStateAvx512) == kStateAvx512;
}
#endif

bool RunsBmi2AndLzcnt(const ProcessorAndSystem& machine) {
    const CpuIdentification& identification = machine.identification;
    if (!identification.idFlagFlips()) return false;
    return (StructuredFeatures(identification) & kBmi2Bit) != 0 &&
           (ExtendedFeaturesEcx(identification) & kLzcntBit) != 0;
}

// The module prefers SSE to 3DNow! on a processor that has both, and asks the operating system
// only once it has settled on SSE.
ProcessorLevel DetectProcessorLevelWith(const CpuIdentification& identification) {
    if (!identification.idFlagFlips()) return LevelScalar;
    if (ReportsSse(identification)) return LevelSse;
    if (Reports3DNow(identification)) return Level3DNow;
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

// A processor with SSE that the system does not run falls back to scalar even when it also has
// 3DNow!: the module's choice stays what it has always been, so that a machine gives the same
// frames from one version to the next.
ProcessorLevel ChooseProcessorLevel(ProcessorLevel detected, uint32_t (*probe)()) {
    if (detected == LevelSse && !SystemRunsSse(probe)) return LevelScalar;
    return detected;
}

ProcessorLevel ChooseProcessorLevel() {
    return ChooseProcessorLevel(DetectProcessorLevel(), HardwareProbe);
}

bool ProcessorRunsWith(ProcessorLevel level, const ProcessorAndSystem& machine) {
    return IsProcessorLevel(level) && kProcessorLevels[level].runs(machine);
}

bool ProcessorRuns(ProcessorLevel level) {
    return ProcessorRunsWith(level, ThisProcessorAndSystem());
}

const char* ProcessorLevelName(ProcessorLevel level) {
    return IsProcessorLevel(level) ? kProcessorLevels[level].name : "unknown";
}

}  // namespace venthra
