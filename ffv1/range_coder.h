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

struct RangeEncoder {
    uint8_t* start = nullptr;
    uint8_t* out = nullptr;
    int low = 0;
    int range = 0xFF00;
    int pendingByte = -1;  // the byte that a carry may still raise; -1 before the first
    int pendingFFs = 0;    // 0xFF bytes after it that a carry would turn into 0x00
};

void StartRangeEncoder(RangeEncoder& c, uint8_t* buffer);
void PutRangeBit(RangeEncoder& c, uint8_t& state, bool bit);
// |value| < 2^31. One state array of 32 entries per kind of symbol.
void PutRangeSymbol(RangeEncoder& c, uint8_t* states, int value, bool isSigned);
// Flushes the coder; returns the number of bytes written since StartRangeEncoder.
int FinishRangeEncoder(RangeEncoder& c);

}  // namespace ffv1
