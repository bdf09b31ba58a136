// Bits most significant first into a byte buffer, through a 64-bit accumulator: one store of
// four bytes per 32 bits instead of one per bit or byte.
#pragma once

#include <cstdint>

namespace ffv1 {

struct BitWriter {
    uint8_t* start = nullptr;
    uint8_t* out = nullptr;
    uint64_t bits = 0;  // the last `count` bits are not yet stored
    int count = 0;
};

inline void StartBitWriter(BitWriter& w, uint8_t* buffer) {
    w = BitWriter{};
    w.start = w.out = buffer;
}

// n in 1..32; value < 2^n.
inline void PutBits(BitWriter& w, int n, uint32_t value) {
    w.bits = (w.bits << n) | value;
    w.count += n;
    if (w.count >= 32) {
        w.count -= 32;
        const uint32_t word = static_cast<uint32_t>(w.bits >> w.count);
        w.out[0] = static_cast<uint8_t>(word >> 24);
        w.out[1] = static_cast<uint8_t>(word >> 16);
        w.out[2] = static_cast<uint8_t>(word >> 8);
        w.out[3] = static_cast<uint8_t>(word);
        w.out += 4;
    }
}

// Pads the last byte with zeros; returns the bytes written since StartBitWriter.
inline int FinishBitWriter(BitWriter& w) {
    while (w.count > 0) {
        const int take = w.count >= 8 ? 8 : w.count;
        w.count -= take;
        *w.out++ = static_cast<uint8_t>((w.bits >> w.count) << (8 - take));
    }
    return static_cast<int>(w.out - w.start);
}

}  // namespace ffv1
