#include "ffv1/wide_plane_coder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ffv1 {
namespace {

// How much two neighbours differ, from the low byte of their difference as a signed number:
// -4 .. 4, the steps at 5, 13, 27 and 56.
struct ContextTables {
    int16_t left[256];   // left minus upper left, the unit
    int16_t upper[256];  // upper left minus upper, in nines
    int16_t right[256];  // upper minus upper right, in eighty-ones
};

ContextTables BuildContextTables() {
    ContextTables t{};
    for (int i = 0; i < 256; ++i) {
        const int d = i < 128 ? i : i - 256;
        const int m = d < 0 ? -d : d;
        const int step = m < 5 ? 0 : m < 13 ? 1 : m < 27 ? 2 : m < 56 ? 3 : 4;
        const int q = d < 0 ? -step : step;
        t.left[i] = static_cast<int16_t>(q);
        t.upper[i] = static_cast<int16_t>(9 * q);
        t.right[i] = static_cast<int16_t>(81 * q);
    }
    return t;
}

const ContextTables& Contexts() {
    static const ContextTables tables = BuildContextTables();
    return tables;
}

int Median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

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

// PutRangeSymbol's symbol, signed.
[[gnu::always_inline]] inline void PutSymbol(FastCoder& f, uint8_t* states, int value) {
    if (value == 0) {
        PutBit(f, states[0], 1);
        return;
    }
    const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : value;
    const int exponent = 31 - __builtin_clz(magnitude);
    PutBit(f, states[0], 0);
    for (int i = 0; i < exponent; ++i) PutBit(f, states[1 + (i < 9 ? i : 9)], 1);
    PutBit(f, states[1 + (exponent < 9 ? exponent : 9)], 0);
    for (int i = exponent - 1; i >= 0; --i) {
        PutBit(f, states[22 + (i < 9 ? i : 9)], (magnitude >> i) & 1);
    }
    PutBit(f, states[11 + (exponent < 10 ? exponent : 10)], value < 0);
}

void CodeLine(RangeEncoder& c, uint8_t* states, const int16_t* cur, const int16_t* prev, int width,
              int bits) {
    static_assert(offsetof(RangeStateTables, zero) == 256, "the transitions follow each other");
    const ContextTables& t = Contexts();
    const int shift = 32 - bits;
    FastCoder f{c, c.tables->one};  // a local the compiler can keep in registers
    for (int x = 0; x < width; ++x) {
        const int left = cur[x - 1], upperLeft = prev[x - 1], upper = prev[x];
        const int upperRight = prev[x + 1];
        int context = t.left[(left - upperLeft) & 0xFF] + t.upper[(upperLeft - upper) & 0xFF] +
                      t.right[(upper - upperRight) & 0xFF];
        int diff = cur[x] - Median(left, left + upper - upperLeft, upper);
        if (context < 0) {
            context = -context;
            diff = -diff;
        }
        // The difference wrapped to the sample's width, as a signed number.
        diff = static_cast<int>(static_cast<uint32_t>(diff) << shift) >> shift;
        PutSymbol(f, states + context * kSymbolStates, diff);
    }
    c = f.c;
}

}  // namespace

void CodeWidePlanePart(RangeEncoder& c, uint8_t* states, int16_t* lines,
                       const WidePlanePart& part) {
    const size_t lineSize = static_cast<size_t>(part.width) + 2 * kWideLinePad;
    std::fill(lines, lines + 2 * lineSize, int16_t{0});
    for (int y = 0; y < part.height; ++y) {
        int16_t* cur = lines + lineSize * static_cast<size_t>(y & 1) + kWideLinePad;
        int16_t* prev = lines + lineSize * static_cast<size_t>((y & 1) ^ 1) + kWideLinePad;
        LoadLine(part.data + part.stride * y, part.width, cur);
        // The line above the first is zeros; left of a line's first sample is the one above
        // it, and right of the line above's last its last.
        cur[-1] = prev[0];
        prev[part.width] = prev[part.width - 1];
        CodeLine(c, states, cur, prev, part.width, part.bits);
    }
}

}  // namespace ffv1
