// The adaptive Golomb-Rice code of one context: its parameter follows the mean magnitude of the
// residuals coded there, and a bias follows their mean, so that a skewed context codes small.
#pragma once

#include <cstdint>

#include "ffv1/bit_writer.h"

namespace ffv1 {

struct GolombState {
    int32_t drift;
    int32_t errorSum;
    int32_t bias;
    int32_t count;
};

constexpr GolombState kFreshGolombState{0, 4, 0, 1};

static inline int SignExtend8(int v) {
    return static_cast<int8_t>(static_cast<uint8_t>(v));
}

// The smallest k with count << k >= errorSum: from the leading zeros, then one more where the
// shifted count still falls short.
static inline int GolombParameter(const GolombState& s) {
    const int gap = __builtin_clz(static_cast<uint32_t>(s.count)) -
                    __builtin_clz(static_cast<uint32_t>(s.errorSum) | 1);
    const int k = gap > 0 ? gap : 0;
    return k + ((s.count << k) < s.errorSum);
}

static inline int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Written with selects rather than branches: which way a residual moves the state is as
// unpredictable as the residual. The drift stays in (-count, 0]: past either end the bias
// moves one step toward the residuals and the drift by a count back.
static inline void UpdateGolombState(GolombState& s, int v) {
    int errorSum = s.errorSum + (v < 0 ? -v : v);
    int drift = s.drift + v;
    int count = s.count;
    if (__builtin_expect(count == 128, 0)) {
        count = 64;
        drift >>= 1;
        errorSum >>= 1;
    }
    ++count;
    const int down = drift <= -count;
    const int up = drift > 0;
    s.bias = Clamp(s.bias + up - down, -128, 127);
    s.drift = Clamp(drift + (down - up) * count, 1 - count, 0);
    s.errorSum = errorSum;
    s.count = count;
}

// The code of each folded residual u (0..255) for each parameter k, as (bits << 8) | length:
// u >> k zeros, a 1 and the k low bits of u; or, where that would take 12 zeros or more, an
// escape: 12 zeros, then u - 11 in 8 bits. k never exceeds 8 (the error sum stays below 128
// times the count, plus the initial 4); the table goes to 15.
struct GolombCodes {
    uint32_t code[16][256];
};

constexpr GolombCodes BuildGolombCodes() {
    GolombCodes t{};
    for (int k = 0; k < 16; ++k) {
        for (uint32_t u = 0; u < 256; ++u) {
            const uint32_t e = u >> k;
            if (e < 12) {
                const uint32_t bits = (1u << k) | (u & ((1u << k) - 1));
                t.code[k][u] = bits << 8 | (e + k + 1);
            } else {
                t.code[k][u] = (u - 11) << 8 | 20;
            }
        }
    }
    return t;
}

inline constexpr GolombCodes kGolombCodes = BuildGolombCodes();

// The residual's code (at most 20 bits) added to the writer's pending bits, not stored: two
// codes fit beside the 7 bits that may be pending. residual: an 8-bit signed residual.
static inline void AddGolombResidual(BitWriter& w, GolombState& s, int residual) {
    const int k = GolombParameter(s);
    const int v = SignExtend8(residual - s.bias);
    // v is 8-bit and so is code, its bits flipped or not: u, its fold, is 0..255.
    const int code = v ^ ((2 * s.drift + s.count) >> 31);
    const uint32_t u = static_cast<uint32_t>(code * 2) ^ static_cast<uint32_t>(code >> 31);
    const uint32_t packed = kGolombCodes.code[k][u];
    AddBits(w, static_cast<int>(packed & 255), packed >> 8);
    UpdateGolombState(s, v);
}

static inline void PutGolombResidual(BitWriter& w, GolombState& s, int residual) {
    AddGolombResidual(w, s, residual);
    FlushBits(w);
}

}  // namespace ffv1
