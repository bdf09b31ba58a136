/*
 * Implements the kernel test harness: level lists read from kProcessorLevels, each Slot's name,
 * contract and entry in a level's KernelSet, guarded buffers, and generated test lines. The pieces
 * fit together as follows. ShapeOf sizes the GuardedBuffers, and FillLine or FillDotBand fills
 * them. RunTransform and RunReferenceTransform call a level's entry and the scalar reference with
 * the same arguments. FirstDamagedGuard and X87StackIsEmpty then report what an entry left behind.
 */
#include "testing/kernel_harness.h"

#include <cfloat>
#include <cstring>
#include <random>

#include "cpu/kernel_sets.h"
#include "frame/workspace.h"
#include "kernels/kernels.h"

namespace venthra::harness {

// ---- Levels -------------------------------------------------------------------------------

std::vector<ProcessorLevel> AllLevels() {
    // Keeps the order of kProcessorLevels, so callers see the levels in table order.
    std::vector<ProcessorLevel> levels;
    for (const ProcessorLevelEntry& entry : kProcessorLevels) levels.push_back(entry.level);
    return levels;
}

std::vector<ProcessorLevel> LevelsThisProcessorRuns() {
    std::vector<ProcessorLevel> levels;
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        // ProcessorRuns decides for each level; a level that this processor or operating system
        // cannot run is left out, so the result can be shorter than AllLevels.
        if (ProcessorRuns(entry.level)) levels.push_back(entry.level);
    }
    return levels;
}

// ---- Slots and their contracts -------------------------------------------------------------

const char* SlotName(Slot slot) {
    switch (slot) {
        case Slot::SuppressDotPattern:
            return "SuppressDotPattern";
        case Slot::D4Analyze:
            return "D4Analyze";
        case Slot::D4Synthesize:
            return "D4Synthesize";
        case Slot::D4AnalyzeLowShifted:
            return "D4AnalyzeLowShifted";
        case Slot::D4SynthesizeLowShifted:
            return "D4SynthesizeLowShifted";
        case Slot::TemporalDetailRow:
            return "TemporalDetailRow";
        case Slot::RebuildCurrentRow:
            return "RebuildCurrentRow";
    }
    // Reached only for a value outside the enumerators, since the switch names every Slot.
    return "?";
}

const KernelContract& ContractOf(Slot slot, ProcessorLevel level) {
    const KernelContracts& contracts = KernelContractsFor(level);
    switch (slot) {
        case Slot::SuppressDotPattern:
            return contracts.SuppressDotPattern;
        case Slot::D4Analyze:
            return contracts.D4Analyze;
        case Slot::D4Synthesize:
            return contracts.D4Synthesize;
        case Slot::D4AnalyzeLowShifted:
            return contracts.D4AnalyzeLowShifted;
        case Slot::D4SynthesizeLowShifted:
            return contracts.D4SynthesizeLowShifted;
        case Slot::TemporalDetailRow:
            return contracts.TemporalDetailRow;
        case Slot::RebuildCurrentRow:
            return contracts.RebuildCurrentRow;
    }
    // Falls back to the D4Analyze contract only for a value outside the enumerators.
    return contracts.D4Analyze;
}

int32_t ElementsUpTo(HalvesOfN span, int32_t n) {
    // span.end counts halves of n and is multiplied before dividing: for n = 1024, end 1 gives
    // 512, end 2 gives 1024 and end 3 gives 1536.
    return n * span.end / 2;
}

TransformShape ShapeOf(const KernelContract& contract, int32_t n) {
    const Footprint& f = contract.footprint;
    // The input and written lengths come from the footprint's reads and writes spans, so a
    // contract whose footprint changes resizes every buffer sized from this shape.
    return {f.inputCount, ElementsUpTo(f.reads, n), ElementsUpTo(f.writes, n)};
}

namespace {

// Shared by RunTransform and RunReferenceTransform, so a level's entry and the scalar reference
// receive identical arguments derived from the same n.
void CallTransform(const KernelSet& t, Slot slot, const float* input0, const float* input1,
                   int32_t n, float* destination) {
    switch (slot) {
        case Slot::D4Analyze:
            t.D4Analyze(input0, n, destination);
            return;
        case Slot::D4Synthesize:
            // Synthesis takes the half length, because the approximation and the detail each hold
            // n / 2 floats: 512 each for n = 1024.
            t.D4Synthesize(input0, input1, n / 2, destination);
            return;
        case Slot::D4AnalyzeLowShifted:
            t.D4AnalyzeLowShifted(input0, n, destination);
            return;
        case Slot::D4SynthesizeLowShifted:
            // The shifted synthesis reads only input0, also at n / 2.
            t.D4SynthesizeLowShifted(input0, n / 2, destination);
            return;
        case Slot::SuppressDotPattern:
        case Slot::TemporalDetailRow:
        case Slot::RebuildCurrentRow:
            // The suppression and temporal slots have other signatures and are not transforms, so
            // asking for them here does nothing.
            return;
    }
}

}  // namespace

void RunTransform(Slot slot, ProcessorLevel level, const float* input0, const float* input1,
                  int32_t n, float* destination) {
    CallTransform(KernelSetFor(level), slot, input0, input1, n, destination);
}

void RunReferenceTransform(Slot slot, const float* input0, const float* input1, int32_t n,
                           float* destination) {
    // Uses kScalarKernels directly, whatever the level's table holds for the slot.
    CallTransform(kScalarKernels, slot, input0, input1, n, destination);
}

// ---- Guarded buffers ------------------------------------------------------------------------

uint32_t Bits(float value) {
    uint32_t bits;
    // memcpy carries the bits unchanged, so a NaN payload and the sign of zero survive for
    // bit-for-bit comparison.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

GuardedBuffer::GuardedBuffer(int32_t size_, int32_t misalignment)
    : storage(static_cast<size_t>(size_ + 2 * kGuardFloats + 4 + misalignment)), size(size_) {
    float* base = storage.data() + kGuardFloats;
    const uintptr_t address = reinterpret_cast<uintptr_t>(base);
    // Rounds base up to the next 16-byte boundary, then moves misalignment floats further. With
    // base 8 bytes past a boundary, 8 bytes (2 floats) are skipped. At least kGuardFloats canaries
    // stay before start and at least kGuardFloats + 1 after the data.
    start = base + (((address + 15) & ~uintptr_t{15}) - address) / sizeof(float) + misalignment;
    // The data region is filled too, so an output float that an entry never writes still reads as
    // the canary.
    FillCanary();
}

void GuardedBuffer::FillCanary() {
    for (float& f : storage) std::memcpy(&f, &kCanaryBits, sizeof f);
}

int32_t GuardedBuffer::FirstDamagedGuard() const {
    const size_t begin = static_cast<size_t>(start - storage.data());
    for (size_t i = 0; i < storage.size(); ++i) {
        // Only the data range is skipped; everything else, the alignment padding included, must
        // still hold the canary.
        if (i >= begin && i < begin + static_cast<size_t>(size)) continue;
        // The returned index counts from the start of storage, not from data().
        if (Bits(storage[i]) != kCanaryBits) return static_cast<int32_t>(i);
    }
    return -1;
}

// ---- Lines ----------------------------------------------------------------------------------

const char* LineKindName(LineKind kind) {
    switch (kind) {
        case LineKind::Random:
            return "random";
        case LineKind::Luma:
            return "luma";
        case LineKind::Zeros:
            return "zeros";
        case LineKind::NegativeZeros:
            return "negative zeros";
        case LineKind::Constant:
            return "constant";
        case LineKind::PlusLarge:
            return "+large";
        case LineKind::MinusLarge:
            return "-large";
        case LineKind::Alternating:
            return "alternating";
        case LineKind::AlternatingLarge:
            return "alternating large";
        case LineKind::Tiny:
            return "tiny";
        case LineKind::Denormal:
            return "denormal";
        case LineKind::Ramp:
            return "ramp";
    }
    return "?";
}

void FillLine(LineKind kind, uint32_t seed, float* line, int32_t n) {
    // Each call restarts the generator from the seed, so the same kind, seed and n give the same
    // line. Only Random, Luma, Tiny and Denormal draw from it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int32_t> luma(-32768, 32767);
    for (int32_t i = 0; i < n; ++i) {
        // For the alternating kinds, even indices are positive and odd ones negative.
        const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
        float& v = line[i];
        switch (kind) {
            case LineKind::Random:
                v = 1000.0f * unit(random);
                break;
            case LineKind::Luma:
                v = static_cast<float>(luma(random));
                break;
            case LineKind::Zeros:
                v = 0.0f;
                break;
            case LineKind::NegativeZeros:
                v = -0.0f;
                break;
            case LineKind::Constant:
                v = 77.25f;
                break;
            case LineKind::PlusLarge:
                v = 1e30f;
                break;
            case LineKind::MinusLarge:
                v = -1e30f;
                break;
            case LineKind::Alternating:
                v = sign * 255.0f;
                break;
            case LineKind::AlternatingLarge:
                v = sign * 1e30f;
                break;
            case LineKind::Tiny:
                v = FLT_MIN * 10.0f * unit(random);
                break;
            case LineKind::Denormal:
                // The magnitude stays below FLT_MIN, so any nonzero value is subnormal.
                v = FLT_MIN * unit(random);
                break;
            case LineKind::Ramp:
                v = static_cast<float>(i);
                break;
        }
    }
}

void FillDotBand(uint32_t seed, float* band, int32_t n) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> magnitude(1.0f, 400.0f);
    std::uniform_int_distribution<int> percent(0, 99);
    // The sign starts positive and flips before the first sample in 9 cases of 10, so the band
    // usually opens negative; magnitudes come from [1, 400), never zero.
    float sign = 1.0f;
    for (int32_t k = 0; k < n; ++k) {
        // Now and then the alternation slips, which breaks the patterns around it.
        if (percent(random) >= 10) sign = -sign;
        band[k] = sign * magnitude(random);
    }
}

// ---- Suppression scratch --------------------------------------------------------------------

SuppressBuffers::SuppressBuffers() : lineWork(kLineLength), thresholdBlock(kThresholdBlockFloats) {}

// The pointers point into the guarded buffers, so this SuppressBuffers must outlive the scratch it
// returns.
SuppressScratch SuppressBuffers::scratch() {
    return SuppressScratch{lineWork.data(), thresholdBlock.data()};
}

void RunSuppress(ProcessorLevel level, int32_t count, float* line, float t1, float t2, float t3,
                 const SuppressScratch& scratch) {
    // The entry is looked up in the level's KernelSet on every call.
    KernelSetFor(level).SuppressDotPattern(count, line, t1, t2, t3, scratch);
}

// ---- Processor state ------------------------------------------------------------------------

bool X87StackIsEmpty() {
    // FNSTENV masks every x87 exception after storing; FLDENV puts the control word back.
    unsigned char environment[28];
    // fnstenv stores the 28-byte protected-mode environment and fldenv reloads it at once, so the
    // pair leaves the unit's state as it found it.
    __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(environment));
    uint16_t tags;
    // Byte 8 holds the tag word, two bits per register; 0xFFFF means all eight registers are
    // tagged 11, that is, empty.
    std::memcpy(&tags, environment + 8, sizeof tags);
    return tags == 0xFFFF;
}

}  // namespace venthra::harness
