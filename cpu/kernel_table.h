// The one constant table through which the passes reach the wavelet kernels: five slots, each
// with one entry per processor level.
#pragma once

#include <cstdint>

#include "cpu/processor_level.h"

namespace venthra {

// Scratch the suppression kernels borrow from the caller's workspace.
struct SuppressScratch {
    float* lineWork;          // at least count floats, 16-byte aligned
    float* thresholdVectors;  // the 16-byte aligned start of the threshold block (SSE form)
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

struct KernelTable {
    SuppressDotPatternFn SuppressDotPattern[kProcessorLevelCount];
    D4AnalyzeFn D4Analyze[kProcessorLevelCount];
    D4SynthesizeFn D4Synthesize[kProcessorLevelCount];
    D4AnalyzeLowShiftedFn D4AnalyzeLowShifted[kProcessorLevelCount];
    D4SynthesizeLowShiftedFn D4SynthesizeLowShifted[kProcessorLevelCount];
};

extern const KernelTable kKernelTable;

}  // namespace venthra
