// Which kernel set this processor and operating system can run, decided once at start-up.
#pragma once

#include <cstdint>

namespace venthra {

enum ProcessorLevel : int32_t {
    LevelScalar = 0,
    Level3DNow = 1,
    LevelSse = 2,
};

inline constexpr int kProcessorLevelCount = 3;

// Bit of ProbeProcessorFeatures: the operating system executes SSE instructions.
inline constexpr uint32_t kFeatureOsRunsSse = 1u << 1;

struct CpuidRegisters {
    uint32_t eax, ebx, ecx, edx;
};

// The processor's identification, behind function pointers so that tests can stand in for
// processors (or operating systems) that no emulator offers.
struct CpuIdentification {
    bool (*idFlagFlips)();  // can bit 21 of the flags register be changed?
    CpuidRegisters (*query)(uint32_t leaf);
};

CpuIdentification HardwareIdentification();

ProcessorLevel DetectProcessorLevel();
ProcessorLevel DetectProcessorLevelWith(const CpuIdentification& identification);

// Runs one SSE instruction under a guard; bit 1 set when it completed.
uint32_t ProbeProcessorFeatures();
uint32_t ProbeProcessorFeaturesWith(bool (*runSseInstruction)());
bool RunSseInstructionGuarded();

// The level start-up settles on: detection, with SSE dropped to scalar (not to 3DNow!) when
// the operating system does not run it.
ProcessorLevel ChooseProcessorLevel(ProcessorLevel detected, uint32_t (*probe)());
ProcessorLevel ChooseProcessorLevel();

const char* ProcessorLevelName(ProcessorLevel level);

}  // namespace venthra
