// Planes of 9 to 16 bits per sample, range coded: each sample's difference from the median of
// its left and upper neighbours and their gradient, in the context of how its neighbours differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ffv1/range_coder.h"

namespace ffv1 {

// Contexts of a plane kind (a context and its mirror share states), 32 states each.
constexpr int kWideContexts = (9 * 9 * 9 + 1) / 2;
constexpr int kSymbolStates = 32;
// Samples beside each line of the scratch ring: the line's left neighbour and its upper right.
constexpr int kWideLinePad = 3;

struct WidePlanePart {
    const uint8_t* data;  // the part's first sample, 16-bit little-endian samples
    ptrdiff_t stride;     // in bytes
    int width, height;
    int bits;
};

// The scratch a part `width` samples wide is coded with: two lines of samples, and a line's
// contexts and differences.
inline size_t WideScratchSamples(int width) {
    return 4 * (static_cast<size_t>(width) + 2 * kWideLinePad);
}

// Codes the part line by line with `states` (kWideContexts * kSymbolStates, going on from what
// they hold). `lines` is scratch of WideScratchSamples(width).
void CodeWidePlanePart(RangeEncoder& c, uint8_t* states, int16_t* lines, const WidePlanePart& part);

}  // namespace ffv1
