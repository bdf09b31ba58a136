// The serial part of a line: residuals in Golomb-Rice codes by context, with runs of zero
// residuals in flat areas coded as run lengths.
#pragma once

#include <cstdint>

#include "ffv1/bit_writer.h"
#include "ffv1/golomb_states.h"

namespace ffv1 {

// runIndex carries the run-length code's adaptation from line to line of a plane.
void CodeLine(BitWriter& w, GolombState* states, const uint16_t* contexts, const int8_t* residuals,
              int width, int& runIndex);

}  // namespace ffv1
