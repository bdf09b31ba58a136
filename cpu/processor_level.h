// The processor levels: which kernel set a processor and its operating system can run, and the
// one the module settles on at start-up. The one table of levels (kProcessorLevels) is what
// tests, benchmarks and the command line ask which levels exist, which of them this processor
// runs, what each needs and which kernels (per line and in batches) each has.
#pragma once

#include <cstdint>

#include "kernels/batch_kernel_set.h"
#include "kernels/kernel_set.h"
#include "kernels/level_sets.h"

namespace venthra {

// The first three values are the module's (its workspace keeps the level it chose), so they
// never change. The batch levels exist only where the batch kernels do (x86-64 Linux builds),
// and the module never chooses them: the scalar-batched level gives the scalar level's output,
// the AVX2 and AVX-512 levels the SSE level's, lines in batches. They go from the narrowest up,
// as --kernels auto reads them (the widest that runs is the last in the table that runs).
enum ProcessorLevel : int32_t {
    LevelScalar = 0,
    Level3DNow = 1,
    LevelSse = 2,
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    LevelScalarBatched = 3,
    LevelAvx2 = 4,
    LevelAvx512 = 5,
#endif
};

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

// What a capability test may ask: the processor what it reports, and the operating system
// whether it lets the instructions run: through ProbeProcessorFeatures for SSE, and for the wide
// registers through the register state it has enabled (XGETBV with ECX = 0, which a test asks
// only once the processor reports that the system enabled the instruction).
struct ProcessorAndSystem {
    CpuIdentification identification;
    uint32_t (*probeFeatures)();
    uint64_t (*enabledRegisterState)();
};

// Bits of the enabled register state: SSE, the upper halves of the YMM registers, and the three
// parts of the AVX-512 state (mask registers, upper halves of ZMM0-15, ZMM16-31).
inline constexpr uint64_t kStateSse = 1u << 1;
inline constexpr uint64_t kStateAvx = 1u << 2;
inline constexpr uint64_t kStateAvx512 = (1u << 5) | (1u << 6) | (1u << 7);

ProcessorAndSystem ThisProcessorAndSystem();

// The capability test of each level: can this processor, and its operating system, run every
// instruction of the level's kernel set?
bool RunsScalar(const ProcessorAndSystem& machine);
bool Runs3DNow(const ProcessorAndSystem& machine);
bool RunsSse(const ProcessorAndSystem& machine);
#if defined(VENTHRA_HAS_BATCH_KERNELS)
// The AVX2 level also runs the line pass's AVX2 write-back and the SSE level's per-line
// entries; the AVX-512 level (the F, BW and VL subsets) runs everything the AVX2 level does.
bool RunsAvx2(const ProcessorAndSystem& machine);
bool RunsAvx512(const ProcessorAndSystem& machine);
#endif

// Not a level's test: BMI2 and LZCNT, instructions on general registers (no state for the
// operating system to enable), for code outside the filter's levels that has forms using them.
bool RunsBmi2AndLzcnt(const ProcessorAndSystem& machine);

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

// Every level, in the order of its value: what tests, benchmarks and the command line loop over.
struct ProcessorLevelEntry {
    ProcessorLevel level;
    const char* name;  // as --kernels takes it
    // What the processor and its operating system must run, in words (for skips and errors);
    // `runs` is the test.
    const char* needs;
    bool (*runs)(const ProcessorAndSystem& machine);
    // The set the passes get; its batch set (kernels->batch) is null where the level filters
    // line by line.
    const KernelSet* kernels;
    const KernelContracts* contracts;  // of the per-line entries
    // The level whose output this one gives bit for bit (itself, for the per-line levels).
    ProcessorLevel sameBitsAs;
};

inline constexpr ProcessorLevelEntry kProcessorLevels[] = {
    {LevelScalar, "scalar", "nothing", RunsScalar, &kScalarKernels, &kScalarContracts, LevelScalar},
    {Level3DNow, "3dnow", "3DNow!", Runs3DNow, &k3DNowKernels, &k3DNowContracts, Level3DNow},
    {LevelSse, "sse", "SSE", RunsSse, &kSseKernels, &kSseContracts, LevelSse},
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    // The scalar level's per-line entries and contracts; lines four at a time in double.
    {LevelScalarBatched, "scalar-batched", "AVX2", RunsAvx2, &kScalarBatchedKernels,
     &kScalarContracts, LevelScalar},
    // Every per-line entry is the SSE level's, so the contracts are too.
    {LevelAvx2, "avx2", "AVX2", RunsAvx2, &kAvx2Kernels, &kSseContracts, LevelSse},
    {LevelAvx512, "avx512", "AVX-512 F, BW and VL", RunsAvx512, &kAvx512Kernels, &kSseContracts,
     LevelSse},
#endif
};

inline constexpr int kProcessorLevelCount =
    static_cast<int>(sizeof kProcessorLevels / sizeof kProcessorLevels[0]);

// The table is indexed by level.
constexpr bool LevelsAreInOrder() {
    for (int i = 0; i < kProcessorLevelCount; ++i) {
        if (kProcessorLevels[i].level != i) return false;
    }
    return true;
}
static_assert(LevelsAreInOrder(), "kProcessorLevels must list the levels by value");

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// --kernels auto takes the last level that runs, which must never be the scalar-batched one: the
// AVX2 level after it needs exactly what it needs.
static_assert(kProcessorLevels[LevelScalarBatched].runs == kProcessorLevels[LevelAvx2].runs &&
                  LevelScalarBatched < LevelAvx2,
              "the AVX2 level must follow the scalar-batched level and need the same");
#endif

inline constexpr bool IsProcessorLevel(int32_t value) {
    return value >= 0 && value < kProcessorLevelCount;
}

// Whether this processor and operating system run the level (false for a value that is no
// level).
bool ProcessorRuns(ProcessorLevel level);
bool ProcessorRunsWith(ProcessorLevel level, const ProcessorAndSystem& machine);

// The level's name in the table; "unknown" for a value that is no level.
const char* ProcessorLevelName(ProcessorLevel level);

}  // namespace venthra
