#include "kernels/kernels.h"
namespace venthra {
void D4AnalyzeSse(const float*, int32_t, float*) {}
void D4SynthesizeSse(const float*, const float*, int32_t, float*) {}
void D4AnalyzeLowShiftedSse(const float*, int32_t, float*) {}
void D4SynthesizeLowShiftedSse(const float*, int32_t, float*) {}
}
