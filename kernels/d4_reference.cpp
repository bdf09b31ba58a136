#include "kernels/kernels.h"
// Placeholder until the transforms land.
namespace venthra {
void D4AnalyzeReference(const float*, int32_t, float*) {}
void D4SynthesizeReference(const float*, const float*, int32_t, float*) {}
void D4AnalyzeLowShiftedReference(const float*, int32_t, float*) {}
void D4SynthesizeLowShiftedReference(const float*, int32_t, float*) {}
}
