// Bits most significant first into a byte buffer, without a branch per code: the pending bits
// sit at the top of a 64-bit word that is stored whole after every code, and the pointer moves
// on by the bytes completed. The buffer needs 8 bytes of room past the last byte written.
#pragma once

#include <cstdint>
#include <cstring>

namespace ffv1 {

struct BitWriter {
    uint8_t* start = nullptr;
    uint8_t* out = nullptr;
    uint64_t bits = 0;  // the top `count` bits are not yet complete bytes
    int count = 0;      // 0..7 between codes
};

static inline void StartBitWriter(BitWriter& w, uint8_t* buffer) {
    w = BitWriter{};
    w.start = w.out = buffer;
}

// Adds the bits without storing: at most 57 bits may be pending before the next PutBits.
static inline void AddBits(BitWriter& w, int n, uint32_t value) {
    w.bits |= static_cast<uint64_t>(value) << (64 - w.count - n);
    w.count += n;
}

// Stores the complete bytes.
static inline void FlushBits(BitWriter& w) {
    const uint64_t bigEndian = __builtin_bswap64(w.bits);
    std::memcpy(w.out, &bigEndian, 8);
    const int bytes = w.count >> 3;
    w.out += bytes;
    w.bits <<= bytes * 8;
    w.count &= 7;
}

// n in 1..32; value < 2^n.
static inline void PutBits(BitWriter& w, int n, uint32_t value) {
    AddBits(w, n, value);
    FlushBits(w);
}

// Pads the last byte with zeros; returns the bytes written since StartBitWriter.
static inline int FinishBitWriter(BitWriter& w) {
    if (w.count > 0) *w.out++ = static_cast<uint8_t>(w.bits >> 56);
    w.count = 0;
    w.bits = 0;
    return static_cast<int>(w.out - w.start);
}

}  // namespace ffv1
