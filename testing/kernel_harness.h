// Shared by the kernel tests and the kernel benchmarks: the levels this processor runs, each
// entry's contract as its level declares it, one uniform way to call a transform slot, guarded
// buffers and the lines the entries are run on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/processor_level.h"
#include "kernels/kernel_set.h"

namespace venthra::harness {

// ---- Levels -------------------------------------------------------------------------------

// Every level, and those of them this processor (and operating system) runs.
std::vector<ProcessorLevel> AllLevels();
std::vector<ProcessorLevel> LevelsThisProcessorRuns();

// ---- Slots and their contracts -------------------------------------------------------------

enum class Slot {
    SuppressDotPattern,
    D4Analyze,
    D4Synthesize,
    D4AnalyzeLowShifted,
    D4SynthesizeLowShifted,
    TemporalDetailRow,
    RebuildCurrentRow,
};
inline constexpr Slot kTransformSlots[] = {Slot::D4Analyze, Slot::D4Synthesize,
                                           Slot::D4AnalyzeLowShifted, Slot::D4SynthesizeLowShifted};
inline constexpr Slot kTemporalSlots[] = {Slot::TemporalDetailRow, Slot::RebuildCurrentRow};
const char* SlotName(Slot slot);

// The contract the level's kernels declare for the slot's entry.
const KernelContract& ContractOf(Slot slot, ProcessorLevel level);

// Where a span of an argument ends, in elements, for a call of length n.
int32_t ElementsUpTo(HalvesOfN span, int32_t n);

// How a transform's arguments derive from the full length n, read from its footprint.
struct TransformShape {
    int32_t inputCount;     // 1 (a line or an approximation) or 2 (approximation and detail)
    int32_t inputLength;    // floats in each input
    int32_t writtenLength;  // destination[0 .. writtenLength-1] is the output
};
TransformShape ShapeOf(const KernelContract& contract, int32_t n);

// Calls the entry of a transform slot: input1 is the detail for D4Synthesize, unused otherwise.
void RunTransform(Slot slot, ProcessorLevel level, const float* input0, const float* input1,
                  int32_t n, float* destination);
// The reference of a transform slot, called directly rather than through the table.
void RunReferenceTransform(Slot slot, const float* input0, const float* input1, int32_t n,
                           float* destination);

// ---- Guarded buffers ------------------------------------------------------------------------

// A bit pattern no kernel produces from the lines used here: a quiet NaN with a payload (quiet,
// so that passing through the x87 unit leaves it as it is).
inline constexpr uint32_t kCanaryBits = 0xFFE5C3E1;
inline constexpr int32_t kGuardFloats = 64;

// `size` floats with canary guards before and after. data() starts `misalignment` floats past
// a 16-byte boundary.
struct GuardedBuffer {
    GuardedBuffer(int32_t size, int32_t misalignment = 0);
    float* data() { return start; }
    const float* data() const { return start; }
    // Fills the whole storage, guards included, with the canary.
    void FillCanary();
    // Index of the first guard float that is no longer the canary, or -1.
    int32_t FirstDamagedGuard() const;

    std::vector<float> storage;
    float* start;
    int32_t size;
};

uint32_t Bits(float value);
float FromBits(uint32_t bits);

// ---- Lines ----------------------------------------------------------------------------------

enum class LineKind {
    Random,  // uniform in [-1000, 1000]
    Luma,    // integers of the 16-bit luma range
    Zeros,
    NegativeZeros,
    Constant,          // 77.25 everywhere
    PlusLarge,         // +1e30 everywhere
    MinusLarge,        // -1e30 everywhere
    Alternating,       // +255, -255, ...
    AlternatingLarge,  // +1e30, -1e30, ...
    Tiny,              // random in the smallest normal decade
    Denormal,          // random below the normal range
    Ramp,              // 0, 1, 2, ...
};
inline constexpr LineKind kAllLineKinds[] = {
    LineKind::Random,           LineKind::Luma,      LineKind::Zeros,      LineKind::NegativeZeros,
    LineKind::Constant,         LineKind::PlusLarge, LineKind::MinusLarge, LineKind::Alternating,
    LineKind::AlternatingLarge, LineKind::Tiny,      LineKind::Denormal,   LineKind::Ramp};
const char* LineKindName(LineKind kind);
void FillLine(LineKind kind, uint32_t seed, float* line, int32_t n);

// A detail band that looks like dot crawl: signs mostly alternating, magnitudes 1 .. 400, and
// never a zero, so the two suppression forms must agree bit for bit on it.
void FillDotBand(uint32_t seed, float* band, int32_t n);

// ---- Suppression scratch --------------------------------------------------------------------

// lineWork (1024 floats) and the threshold block (28 floats), both 16-byte aligned and guarded.
struct SuppressBuffers {
    SuppressBuffers();
    SuppressScratch scratch();
    GuardedBuffer lineWork;
    GuardedBuffer thresholdBlock;
};

void RunSuppress(ProcessorLevel level, int32_t count, float* line, float t1, float t2, float t3,
                 const SuppressScratch& scratch);

// ---- Processor state ------------------------------------------------------------------------

// True when every x87 register is tagged empty, as every entry must leave the unit.
bool X87StackIsEmpty();

}  // namespace venthra::harness
