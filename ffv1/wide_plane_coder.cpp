#include "ffv1/wide_plane_coder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ffv1 {
namespace {

// The samples as the reference stores them: 16-bit signed, so that 16-bit samples above 32767
// predict and take contexts as negative numbers there too.
void LoadLine(const uint8_t* row, int width, int16_t* line) {
    std::memcpy(line, row, static_cast<size_t>(width) * sizeof(int16_t));
}

// The range coder's hot path, for the planes: a bit's coding without branches, its state's
// next value from one table of both transitions. All of it inline, so that the coder's fields
// stay in registers through a line.
struct FastCoder {
    RangeEncoder c;
    const uint8_t* next;  // one[256] then zero[256]
};

[[gnu::always_inline]] inline void PutBit(FastCoder& f, uint8_t& state, int bit) {
    const int s = state;
    const int range1 = (f.c.range * s) >> 8;
    const int rest = f.c.range - range1;
    const int mask = -bit;
    f.c.low += rest & mask;
    f.c.range = rest ^ ((rest ^ range1) & mask);
    state = f.next[((bit ^ 1) << 8) + s];
    if (__builtin_expect(f.c.range < 0x100, 0)) RenormaliseRange(f.c);
}

// PutRangeSymbol's symbol, signed. Its exponent's bits share a state from the tenth on, which
// values of at most 10 bits (kShort) never reach: there the states are taken as they come.
template <bool kShort>
[[gnu::always_inline]] inline int Capped(int index, int cap) {
    return kShort || index < cap ? index : cap;
}

template <bool kShort>
[[gnu::always_inline]] inline void PutSymbol(FastCoder& f, uint8_t* states, int value) {
    if (value == 0) {
        PutBit(f, states[0], 1);
        return;
    }
    const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : value;
    const int exponent = 31 - __builtin_clz(magnitude);
    PutBit(f, states[0], 0);
    for (int i = 0; i < exponent; ++i) PutBit(f, states[1 + Capped<kShort>(i, 9)], 1);
    PutBit(f, states[1 + Capped<kShort>(exponent, 9)], 0);
    for (int i = exponent - 1; i >= 0; --i) {
        PutBit(f, states[22 + Capped<kShort>(i, 9)], (magnitude >> i) & 1);
    }
    PutBit(f, states[11 + Capped<kShort>(exponent, 10)], value < 0);
}

// How much two neighbours differ, from the low byte of their difference as a signed number:
// -4 .. 4, the steps at 5, 13, 27 and 56; compares rather than a table, so that a line's
// samples are taken many at once.
inline int Step(int difference) {
    const int d = static_cast<int8_t>(difference);
    const int m = d < 0 ? -d : d;
    const int step = (m >= 5) + (m >= 13) + (m >= 27) + (m >= 56);
    return d < 0 ? -step : step;
}

// Every sample's context, folded to its positive mirror, and its difference from the median of
// its left and upper neighbours and their gradient, folded with the context's sign and wrapped
// to the sample's width: for a whole line before its serial coding, which then has only the
// coder's own work in its loop.
void LineSymbols(const int16_t* cur, const int16_t* prev, int width, int bits, int16_t* contexts,
                 int16_t* diffs) {
    const int shift = 32 - bits;
    for (int x = 0; x < width; ++x) {
        const int left = cur[x - 1], upperLeft = prev[x - 1], upper = prev[x];
        const int upperRight = prev[x + 1];
        const int context =
            Step(left - upperLeft) + 9 * Step(upperLeft - upper) + 81 * Step(upper - upperRight);
        const int lo = std::min(left, upper), hi = std::max(left, upper);
        const int gradient = left + upper - upperLeft;
        const int predicted = gradient < lo ? lo : gradient > hi ? hi : gradient;
        const int sign = context >> 31;  // 0 or -1
        const int diff = ((cur[x] - predicted) ^ sign) - sign;
        contexts[x] = static_cast<int16_t>((context ^ sign) - sign);
        diffs[x] =
            static_cast<int16_t>(static_cast<int>(static_cast<uint32_t>(diff) << shift) >> shift);
    }
}

template <bool kShort>
void CodeLine(RangeEncoder& c, uint8_t* states, const int16_t* contexts, const int16_t* diffs,
              int width) {
    static_assert(offsetof(RangeStateTables, zero) == 256, "the transitions follow each other");
    FastCoder f{c, c.tables->one};  // a local the compiler can keep in registers
    for (int x = 0; x < width; ++x) {
        PutSymbol<kShort>(f, states + contexts[x] * kSymbolStates, diffs[x]);
    }
    c = f.c;
}

}  // namespace

void CodeWidePlanePart(RangeEncoder& c, uint8_t* states, int16_t* lines,
                       const WidePlanePart& part) {
    const size_t lineSize = static_cast<size_t>(part.width) + 2 * kWideLinePad;
    std::fill(lines, lines + 2 * lineSize, int16_t{0});
    int16_t* contexts = lines + 2 * lineSize;
    int16_t* diffs = contexts + lineSize;
    for (int y = 0; y < part.height; ++y) {
        int16_t* cur = lines + lineSize * static_cast<size_t>(y & 1) + kWideLinePad;
        int16_t* prev = lines + lineSize * static_cast<size_t>((y & 1) ^ 1) + kWideLinePad;
        LoadLine(part.data + part.stride * y, part.width, cur);
        // The line above the first is zeros; left of a line's first sample is the one above
        // it, and right of the line above's last its last.
        cur[-1] = prev[0];
        prev[part.width] = prev[part.width - 1];
        LineSymbols(cur, prev, part.width, part.bits, contexts, diffs);
        // Differences wrapped to 10 bits are at most 512: exponents up to 9.
        if (part.bits <= 10) {
            CodeLine<true>(c, states, contexts, diffs, part.width);
        } else {
            CodeLine<false>(c, states, contexts, diffs, part.width);
        }
    }
}

}  // namespace ffv1
