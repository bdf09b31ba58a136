// The serial part of a line: residuals in Golomb-Rice codes by context, with runs of zero
// residuals in flat areas coded as run lengths.
#pragma once

#include <cstdint>

#include "ffv1/bit_writer.h"
#include "ffv1/golomb_states.h"

namespace ffv1 {

// One plane part's coder: its bits, its contexts' states, and the run-length code's
// adaptation, which carries from line to line.
struct PlaneCoder {
    BitWriter bits;
    GolombState* states = nullptr;
    int runIndex = 0;
};

// Codes a line of residuals and their contexts (from LineResiduals).
using CodeLineFn = void (*)(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals,
                            int width);

void CodeLineGeneric(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals,
                     int width);
#if defined(FFV1_HAS_AVX2)
void CodeLineBmi2(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals, int width);
#endif

// The fastest form this processor runs.
CodeLineFn ChooseCodeLine();

}  // namespace ffv1
