// The binary range coder that carries FFV1's frame and slice headers: adaptive bits with 8-bit
// probability states, and the exponent-mantissa symbols built from them.
#pragma once

#include <cstdint>

namespace ffv1 {

struct RangeStateTables {
    uint8_t one[256];   // the state after coding a 1
    uint8_t zero[256];  // the state after coding a 0
};

const RangeStateTables& DefaultRangeStates();
// The transitions that streams of more than 8 bits per sample are coded with: the stream's
// header states them, and every slice codes its header and planes with them.
const RangeStateTables& WideRangeStates();

struct RangeEncoder {
    const RangeStateTables* tables = nullptr;
    uint8_t* start = nullptr;
    uint8_t* out = nullptr;
    int low = 0;
    int range = 0xFF00;
    int pendingByte = -1;  // the byte that a carry may still raise; -1 before the first
    int pendingFFs = 0;    // 0xFF bytes after it that a carry would turn into 0x00
};

void StartRangeEncoder(RangeEncoder& c, uint8_t* buffer,
                       const RangeStateTables& tables = DefaultRangeStates());

inline void RenormaliseRange(RangeEncoder& c) {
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

// Inline: the planes of wide samples are coded bit by bit through it.
inline void PutRangeBit(RangeEncoder& c, uint8_t& state, bool bit) {
    const int range1 = (c.range * state) >> 8;
    if (!bit) {
        c.range -= range1;
        state = c.tables->zero[state];
    } else {
        c.low += c.range - range1;
        c.range = range1;
        state = c.tables->one[state];
    }
    RenormaliseRange(c);
}

// |value| < 2^31. One state array of 32 entries per kind of symbol: 0 whether the value is 0,
// 1-10 its exponent in unary, 11-21 its sign by exponent, 22-31 its mantissa's bits.
inline void PutRangeSymbol(RangeEncoder& c, uint8_t* states, int value, bool isSigned) {
    if (value == 0) {
        PutRangeBit(c, states[0], true);
        return;
    }
    const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : value;
    const int exponent = 31 - __builtin_clz(magnitude);
    PutRangeBit(c, states[0], false);
    for (int i = 0; i < exponent; ++i) PutRangeBit(c, states[1 + (i < 9 ? i : 9)], true);
    PutRangeBit(c, states[1 + (exponent < 9 ? exponent : 9)], false);
    for (int i = exponent - 1; i >= 0; --i) {
        PutRangeBit(c, states[22 + (i < 9 ? i : 9)], (magnitude >> i) & 1);
    }
    if (isSigned) PutRangeBit(c, states[11 + (exponent < 10 ? exponent : 10)], value < 0);
}
// Flushes the coder; returns the number of bytes written since StartRangeEncoder.
int FinishRangeEncoder(RangeEncoder& c);

}  // namespace ffv1
