#include "ffv1/range_coder.h"

namespace ffv1 {
namespace {

// The state transitions follow an adaptation rate of 1/20 in 32-bit fixed point, computed in
// integers so that every machine builds the same tables.
RangeStateTables BuildTables() {
    RangeStateTables t{};
    const int64_t one = int64_t{1} << 32;
    const int64_t factor = 214748364;  // 0.05 * 2^32
    const int maxP = 248;
    int64_t p = one / 2;
    int64_t lastP8 = 0;
    for (int i = 0; i < 128; ++i) {
        int64_t p8 = (256 * p + one / 2) >> 32;
        if (p8 <= lastP8) p8 = lastP8 + 1;
        if (lastP8 && lastP8 < 256 && p8 <= maxP) t.one[lastP8] = static_cast<uint8_t>(p8);
        p += ((one - p) * factor + one / 2) >> 32;
        lastP8 = p8;
    }
    for (int i = 256 - maxP; i <= maxP; ++i) {
        if (t.one[i]) continue;
        p = (i * one + 128) >> 8;
        p += ((one - p) * factor + one / 2) >> 32;
        int64_t p8 = (256 * p + one / 2) >> 32;
        if (p8 <= i) p8 = i + 1;
        if (p8 > maxP) p8 = maxP;
        t.one[i] = static_cast<uint8_t>(p8);
    }
    for (int i = 1; i < 255; ++i) t.zero[i] = static_cast<uint8_t>(256 - t.one[256 - i]);
    return t;
}

void Renormalise(RangeEncoder& c) {
    while (c.range < 0x100) {
        if (c.pendingByte < 0) {
            c.pendingByte = c.low >> 8;
        } else if (c.low <= 0xFF00) {
            *c.out++ = static_cast<uint8_t>(c.pendingByte);
            for (; c.pendingFFs; --c.pendingFFs) *c.out++ = 0xFF;
            c.pendingByte = c.low >> 8;
        } else if (c.low >= 0x10000) {
            *c.out++ = static_cast<uint8_t>(c.pendingByte + 1);
            for (; c.pendingFFs; --c.pendingFFs) *c.out++ = 0x00;
            c.pendingByte = (c.low >> 8) & 0xFF;
        } else {
            ++c.pendingFFs;
        }
        c.low = (c.low & 0xFF) << 8;
        c.range <<= 8;
    }
}

int Min(int a, int b) {
    return a < b ? a : b;
}

}  // namespace

const RangeStateTables& DefaultRangeStates() {
    static const RangeStateTables tables = BuildTables();
    return tables;
}

void StartRangeEncoder(RangeEncoder& c, uint8_t* buffer) {
    c = RangeEncoder{};
    c.start = c.out = buffer;
}

void PutRangeBit(RangeEncoder& c, uint8_t& state, bool bit) {
    const RangeStateTables& t = DefaultRangeStates();
    const int range1 = (c.range * state) >> 8;
    if (!bit) {
        c.range -= range1;
        state = t.zero[state];
    } else {
        c.low += c.range - range1;
        c.range = range1;
        state = t.one[state];
    }
    Renormalise(c);
}

void PutRangeSymbol(RangeEncoder& c, uint8_t* states, int value, bool isSigned) {
    if (value == 0) {
        PutRangeBit(c, states[0], true);
        return;
    }
    const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : value;
    const int exponent = 31 - __builtin_clz(magnitude);
    PutRangeBit(c, states[0], false);
    for (int i = 0; i < exponent; ++i) PutRangeBit(c, states[1 + Min(i, 9)], true);
    PutRangeBit(c, states[1 + Min(exponent, 9)], false);
    for (int i = exponent - 1; i >= 0; --i) {
        PutRangeBit(c, states[22 + Min(i, 9)], (magnitude >> i) & 1);
    }
    if (isSigned) PutRangeBit(c, states[11 + Min(exponent, 10)], value < 0);
}

int FinishRangeEncoder(RangeEncoder& c) {
    // A last 0 at just below even odds lets a reader check that it ended where the writer did.
    uint8_t endState = 129;
    PutRangeBit(c, endState, false);
    c.range = 0xFF;
    c.low += 0xFF;
    Renormalise(c);
    c.range = 0xFF;
    Renormalise(c);
    return static_cast<int>(c.out - c.start);
}

}  // namespace ffv1
