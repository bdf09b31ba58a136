// The serial part of a line: residuals in Golomb-Rice codes by context, with runs of zero
// residuals in flat areas coded as run lengths.
#pragma once

#include <cstdint>

#include "cpu/processor_level.h"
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

// Every form, the reference first, each with the test of whether this processor runs it (cpu/'s
// capability tests); the later, the faster. The BMI2 form is the same code compiled for BMI2
// and LZCNT.
struct CodeLineForm {
    const char* name;
    CodeLineFn codeLine;
    bool (*runs)(const venthra::ProcessorAndSystem& machine);
};
inline constexpr CodeLineForm kCodeLineForms[] = {
    {"generic", CodeLineGeneric, venthra::RunsScalar},
#if defined(FFV1_HAS_AVX2)
    {"bmi2", CodeLineBmi2, venthra::RunsBmi2AndLzcnt},
#endif
};

// The fastest form this processor runs: the last that runs.
CodeLineFn ChooseCodeLine();

}  // namespace ffv1
