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

inline int SignExtend8(int v) {
    return static_cast<int8_t>(static_cast<uint8_t>(v));
}

// The smallest k with count << k >= errorSum: from the leading zeros, then one more where the
// shifted count still falls short.
inline int GolombParameter(const GolombState& s) {
    const int gap = __builtin_clz(static_cast<uint32_t>(s.count)) -
                    __builtin_clz(static_cast<uint32_t>(s.errorSum) | 1);
    const int k = gap > 0 ? gap : 0;
    return k + ((s.count << k) < s.errorSum);
}

inline int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Written with selects rather than branches: which way a residual moves the state is as
// unpredictable as the residual. The drift stays in (-count, 0]: past either end the bias
// moves one step toward the residuals and the drift by a count back.
inline void UpdateGolombState(GolombState& s, int v) {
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

// residual: an 8-bit signed residual.
inline void PutGolombResidual(BitWriter& w, GolombState& s, int residual) {
    const int k = GolombParameter(s);
    const int v = SignExtend8(residual - s.bias);
    const int code = v ^ ((2 * s.drift + s.count) >> 31);
    const uint32_t u = static_cast<uint32_t>(code * 2) ^ static_cast<uint32_t>(code >> 31);
    const uint32_t e = u >> k;
    if (__builtin_expect(e < 12, 1)) {
        // e zeros, a 1 and the k low bits.
        PutBits(w, static_cast<int>(e) + k + 1, (1u << k) | (u & ((1u << k) - 1)));
    } else {
        PutBits(w, 12 + 8, u - 11);  // an escape: 12 zeros, then the residual in 8 bits
    }
    UpdateGolombState(s, v);
}

}  // namespace ffv1
