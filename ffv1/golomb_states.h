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

// The smallest k with count << k >= errorSum.
inline int GolombParameter(const GolombState& s) {
    if (s.count >= s.errorSum) return 0;
    int k = __builtin_clz(static_cast<uint32_t>(s.count)) -
            __builtin_clz(static_cast<uint32_t>(s.errorSum));
    if ((s.count << k) < s.errorSum) ++k;
    return k;
}

inline void UpdateGolombState(GolombState& s, int v) {
    s.errorSum += v < 0 ? -v : v;
    s.drift += v;
    if (s.count == 128) {
        s.count >>= 1;
        s.drift >>= 1;
        s.errorSum >>= 1;
    }
    ++s.count;
    if (s.drift <= -s.count) {
        if (s.bias > -128) --s.bias;
        s.drift += s.count;
        if (s.drift <= -s.count) s.drift = -s.count + 1;
    } else if (s.drift > 0) {
        if (s.bias < 127) ++s.bias;
        s.drift -= s.count;
        if (s.drift > 0) s.drift = 0;
    }
}

// residual: an 8-bit signed residual.
inline void PutGolombResidual(BitWriter& w, GolombState& s, int residual) {
    const int k = GolombParameter(s);
    const int v = SignExtend8(residual - s.bias);
    const int code = v ^ ((2 * s.drift + s.count) >> 31);
    const uint32_t u = code >= 0 ? 2u * code : -2 * code - 1;
    const uint32_t e = u >> k;
    if (e < 12) {
        PutBits(w, static_cast<int>(e) + k + 1, (1u << k) | (u & ((1u << k) - 1)));
    } else {
        PutBits(w, 12 + 8, u - 11);  // an escape: 12 zeros, then the residual in 8 bits
    }
    UpdateGolombState(s, v);
}

}  // namespace ffv1
