// Every form of every wavelet kernel. The reference forms define the results; the vector forms
// compute the same mappings and are checked against them.
#pragma once

#include <cstdint>

#include "cpu/kernel_table.h"

namespace venthra {

// Daubechies-4 coefficients, single precision, by bit pattern.
extern const float kH0, kH1, kH2, kH3;

// Reference forms (scalar; each output a double-precision sum rounded once to float).
void D4AnalyzeReference(const float* source, int32_t n, float* destination);
void D4SynthesizeReference(const float* approximation, const float* detail, int32_t half,
                           float* destination);
void D4AnalyzeLowShiftedReference(const float* source, int32_t n, float* destination);
void D4SynthesizeLowShiftedReference(const float* approximation, int32_t half, float* destination);
void SuppressDotPatternReference(int32_t count, float* line, float threshold0, float threshold1,
                                 float threshold2, const SuppressScratch& scratch);

// SSE forms.
void D4AnalyzeSse(const float* source, int32_t n, float* destination);
void D4SynthesizeSse(const float* approximation, const float* detail, int32_t half,
                     float* destination);
void D4AnalyzeLowShiftedSse(const float* source, int32_t n, float* destination);
void D4SynthesizeLowShiftedSse(const float* approximation, int32_t half, float* destination);
void SuppressDotPatternSse(int32_t count, float* line, float threshold0, float threshold1,
                           float threshold2, const SuppressScratch& scratch);

// 3DNow! forms (full transforms only).
void D4Analyze3DNow(const float* source, int32_t n, float* destination);
void D4Synthesize3DNow(const float* approximation, const float* detail, int32_t half,
                       float* destination);

}  // namespace venthra
