// What a line's coding needs from its samples alone: the context of each sample (from the
// gradients around it) and its prediction residual, folded by the context's sign. Computed for
// a whole line before the serial coding, so that it can be done many samples at once.
#pragma once

#include <cstdint>

#include "cpu/processor_level.h"

namespace ffv1 {

// Lines carry kLinePad samples of room on either side: the coder reads one to the left of the
// first sample and one to the right of the last, and the wide forms read (and write to contexts
// and residuals) whole blocks of 32 past the end, whose results are not used.
constexpr int kLinePad = 32;

// cur and prev point at sample 0 of the line and of the line above; cur[-1], prev[-1] and
// prev[width] are read. contexts[x] in 0..665, residuals[x] the 8-bit residual.
using LineResidualsFn = void (*)(const uint8_t* cur, const uint8_t* prev, int width,
                                 uint16_t* contexts, int8_t* residuals);

void LineResidualsScalar(const uint8_t* cur, const uint8_t* prev, int width, uint16_t* contexts,
                         int8_t* residuals);
#if defined(FFV1_HAS_AVX2)
void LineResidualsAvx2(const uint8_t* cur, const uint8_t* prev, int width, uint16_t* contexts,
                       int8_t* residuals);
#endif

// Every form, the reference first, each with the test of whether this processor runs it (cpu/'s
// capability tests); the later, the faster.
struct LineResidualsForm {
    const char* name;
    LineResidualsFn residuals;
    bool (*runs)(const venthra::ProcessorAndSystem& machine);
};
inline constexpr LineResidualsForm kLineResidualsForms[] = {
    {"scalar", LineResidualsScalar, venthra::RunsScalar},
#if defined(FFV1_HAS_AVX2)
    {"avx2", LineResidualsAvx2, venthra::RunsAvx2},
#endif
};

// The fastest form this processor runs: the last that runs.
LineResidualsFn ChooseLineResiduals();

// Gradient quantiser: the class of a difference of two samples, -5..5, by its low 8 bits.
int QuantiseGradient(int difference);

}  // namespace ffv1
