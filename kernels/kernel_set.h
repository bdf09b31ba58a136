// One processor level's kernels: the wavelet transforms and the dot-pattern suppression that
// the passes run on whole lines, and the per-pixel stages of the temporal pass. Every level
// fills one KernelSet in its own file; the passes only ever call through a set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace venthra {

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
};

// The sets, each defined in its level's file.
extern const KernelSet kScalarKernels;
extern const KernelSet k3DNowKernels;
extern const KernelSet kSseKernels;

}  // namespace venthra
