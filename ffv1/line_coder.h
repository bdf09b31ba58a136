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

void CodeLine(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals, int width);
// Two lines of independent parts coded side by side: one's dependency chains fill the other's
// waits. The same bits as CodeLine on each.
void CodeLinePair(PlaneCoder& a, const uint16_t* contextsA, const int8_t* residualsA, int widthA,
                  PlaneCoder& b, const uint16_t* contextsB, const int8_t* residualsB, int widthB);

}  // namespace ffv1
