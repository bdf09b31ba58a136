// Every form of every wavelet kernel. The reference forms define the results; the vector forms
// compute the same mappings and are checked against them.
#pragma once

#include <cstdint>

#include "kernels/kernel_set.h"

namespace venthra {

// Daubechies-4 coefficients: the single-precision values nearest (1 + sqrt 3) / (4 sqrt 2),
// (3 + sqrt 3) / (4 sqrt 2), (3 - sqrt 3) / (4 sqrt 2) and (1 - sqrt 3) / (4 sqrt 2), bit
// patterns 3EF746EA, 3F5625EF, 3E6585F8 and BE0483EE. Constants, so that loading the module
// runs no initialiser.
inline constexpr float kH0 = 0x1.ee8dd4p-2f;
inline constexpr float kH1 = 0x1.ac4bdep-1f;
inline constexpr float kH2 = 0x1.cb0bf0p-3f;
inline constexpr float kH3 = -0x1.0907dcp-3f;

// Reference forms (scalar; each output a double-precision sum rounded once to float).
void D4AnalyzeReference(const float* source, int32_t n, float* destination);
void D4SynthesizeReference(const float* approximation, const float* detail, int32_t half,
                           float* destination);
void D4AnalyzeLowShiftedReference(const float* source, int32_t n, float* destination);
void D4SynthesizeLowShiftedReference(const float* approximation, int32_t half, float* destination);
void SuppressDotPatternReference(int32_t count, float* line, float threshold0, float threshold1,
                                 float threshold2, const SuppressScratch& scratch);

// What the reference forms accept. Every level that runs a reference form takes its contract
// from here. The suppression asks for aligned lines because the passes hand every level the
// same workspace lines and the SSE form needs them aligned.
inline constexpr KernelContracts kReferenceContracts = {
    {64, 64, true, true, Agreement::Exact, kSuppressionFootprint},
    {2, 2, false, false, Agreement::Exact, kAnalysisFootprint},
    {2, 2, false, false, Agreement::Exact, kSynthesisFootprint},
    {4, 2, false, false, Agreement::Exact, kLowShiftedAnalysisFootprint},
    {4, 2, false, false, Agreement::Exact, kLowShiftedSynthesisFootprint},
    {0, 1, false, false, Agreement::Exact, kTemporalDetailFootprint},
    {0, 1, false, false, Agreement::Exact, kRebuildFootprint},
};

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
