// One processor level's kernels: the wavelet transforms and the dot-pattern suppression that
// the passes run on whole lines, and the per-pixel stages of the temporal pass. Every level
// fills one KernelSet in its own file; the passes only ever call through a set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace venthra {

struct BatchKernelSet;
struct DecisionRowKernels;

// Scratch the suppression kernels borrow from the caller's workspace.
struct SuppressScratch {
    float* lineWork;          // at least count floats, 16-byte aligned
    float* thresholdVectors;  // the 16-byte aligned start of the threshold block (SSE form)
};

// Where the SSE suppression keeps its three threshold vectors inside the threshold block, in
// floats from its start (bytes 32, 16 and 96); the block must hold 28 floats.
inline constexpr int kThresholdVector0 = 8;
inline constexpr int kThresholdVector1 = 4;
inline constexpr int kThresholdVector2 = 24;
inline constexpr int kThresholdBlockFloats = 28;

// `count` luma samples, `step` int16 elements apart (1 in a plane of 16-bit samples, 3 in an
// image of luma, chroma, chroma records).
struct LumaRun {
    const int16_t* first;
    ptrdiff_t step;
};
struct WritableLumaRun {
    int16_t* first;
    ptrdiff_t step;
};

using SuppressDotPatternFn = void (*)(int32_t count, float* line, float threshold0,
                                      float threshold1, float threshold2,
                                      const SuppressScratch& scratch);
using D4AnalyzeFn = void (*)(const float* source, int32_t n, float* destination);
using D4SynthesizeFn = void (*)(const float* approximation, const float* detail, int32_t half,
                                float* destination);
using D4AnalyzeLowShiftedFn = void (*)(const float* source, int32_t n, float* destination);
using D4SynthesizeLowShiftedFn = void (*)(const float* approximation, int32_t half,
                                          float* destination);
// The temporal detail value of each pixel of a run, from its previous, current and next luma.
using TemporalDetailRowFn = void (*)(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                                     float* detail);
// Each pixel's current luma rebuilt around a new temporal detail value, written in place.
using RebuildCurrentRowFn = void (*)(LumaRun previous, WritableLumaRun current, LumaRun next,
                                     int32_t count, const float* detail);

struct KernelSet {
    SuppressDotPatternFn SuppressDotPattern;
    D4AnalyzeFn D4Analyze;
    D4SynthesizeFn D4Synthesize;
    D4AnalyzeLowShiftedFn D4AnalyzeLowShifted;
    D4SynthesizeLowShiftedFn D4SynthesizeLowShifted;
    TemporalDetailRowFn TemporalDetailRow;
    RebuildCurrentRowFn RebuildCurrentRow;
    // Where a level also has batch forms of the line kernels, the line pass runs on batches of
    // lines with them (the same results as the entries above); null where it has none.
    const BatchKernelSet* batch;
    // The row filters of the adaptive mode's decision (kernels/decision_rows.h).
    const DecisionRowKernels* decision;
};

// ---- Contracts ---------------------------------------------------------------------------------
//
// What each entry of a set may be called with and what it may touch, stated beside the entries
// so that the passes and the kernel checks hold every level to the same terms. Every contract
// speaks of one length n per call: the line length of a transform (a synthesis of half length m
// has n = 2m), the whole line of a suppression of `count` coefficients (n = 2 count, the detail
// band being its upper half), and the pixel count of a temporal row.

// Elements [begin, end) of one argument, counted in halves of n: {0, 2} is elements 0 .. n-1,
// {0, 1} the first n/2, {1, 2} the last n/2, {0, 0} nothing.
struct HalvesOfN {
    int32_t begin;
    int32_t end;
};

// What an entry reads and writes. Inputs of a temporal row are luma runs (n pixels, `step`
// elements apart); everything else is float arrays.
struct Footprint {
    int32_t inputCount;  // arrays read (1 or 2; the three luma runs of a temporal row count as 3)
    HalvesOfN reads;     // of each input
    HalvesOfN writes;    // of the destination (of the line itself for an in-place entry)
    HalvesOfN lineWork;  // of the suppression's scratch line
    bool thresholdVectors;  // fills the three threshold vectors of the threshold block
};

inline constexpr HalvesOfN kNothing{0, 0};
inline constexpr HalvesOfN kWhole{0, 2};
inline constexpr HalvesOfN kLowerHalf{0, 1};
inline constexpr HalvesOfN kUpperHalf{1, 2};

inline constexpr Footprint kAnalysisFootprint{1, kWhole, kWhole, kNothing, false};
inline constexpr Footprint kSynthesisFootprint{2, kLowerHalf, kWhole, kNothing, false};
// The shifted analysis keeps the approximation only: destination[n/2 ..] is left alone.
inline constexpr Footprint kLowShiftedAnalysisFootprint{1, kWhole, kLowerHalf, kNothing, false};
inline constexpr Footprint kLowShiftedSynthesisFootprint{1, kLowerHalf, kWhole, kNothing, false};
// Zeroes coefficients of the band in place; the zeroing is staged in lineWork[0 .. count).
inline constexpr Footprint kSuppressionFootprint{1, kUpperHalf, kUpperHalf, kLowerHalf, false};
// The SSE suppression also keeps its threshold vectors in the workspace's threshold block.
inline constexpr Footprint kSuppressionWithVectorsFootprint{1, kUpperHalf, kUpperHalf, kLowerHalf,
                                                            true};
inline constexpr Footprint kTemporalDetailFootprint{3, kWhole, kWhole, kNothing, false};
// Writes the current run's n pixels in place and reads the n detail values.
inline constexpr Footprint kRebuildFootprint{3, kWhole, kWhole, kNothing, false};

// How closely an entry's results follow the reference form of its slot.
enum class Agreement {
    // Every output bit for bit.
    Exact,
    // Bit for bit, except that a coefficient of +0.0 or -0.0 takes the sign of its sign bit
    // where the reference holds a zero to have none.
    ExactSaveSignedZeros,
    // Every product and partial sum rounded to single precision where the reference rounds
    // once: within 1e-6 of the largest input magnitude, plus a few FLT_MIN where results fall
    // below the normal range (3DNow! flushes those to zero).
    SingleRoundings,
};

struct KernelContract {
    int32_t minimum;     // shortest n accepted
    int32_t multiple;    // n must be a whole multiple of this
    bool alignedInput;   // the first input (for the suppression: the line) starts on 16 bytes
    bool alignedOutput;  // the destination (for the suppression: the band) starts on 16 bytes
    Agreement agreement;
    Footprint footprint;
};

struct KernelContracts {
    KernelContract SuppressDotPattern;
    KernelContract D4Analyze;
    KernelContract D4Synthesize;
    KernelContract D4AnalyzeLowShifted;
    KernelContract D4SynthesizeLowShifted;
    KernelContract TemporalDetailRow;
    KernelContract RebuildCurrentRow;
};

inline constexpr bool Accepts(const KernelContract& contract, int32_t n) {
    return n >= contract.minimum && n % contract.multiple == 0;
}

}  // namespace venthra
