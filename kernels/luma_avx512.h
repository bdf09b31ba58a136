// Sixteen luma values as 32-bit lanes, from planes or from the host's pixel records. Included
// only by files compiled for AVX-512; internal linkage throughout.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace venthra {
namespace {

// Each 256-bit half of eight vectors of 32-bit lanes as an 8 x 8 matrix, turned around: lane l
// of a half of out[v] is lane v of that half of in[l]. With a pair of 16-bit samples in every
// lane, eight pairs of each of sixteen lines become the pairs of every line side by side (half
// the shuffles of turning the samples around as 32-bit values).
inline void TransposeHalves8x8(const __m512i in[8], __m512i out[8]) {
    __m512i t[8], u[8];
    for (int32_t q = 0; q < 4; ++q) {
        t[2 * q] = _mm512_unpacklo_epi32(in[2 * q], in[2 * q + 1]);
        t[2 * q + 1] = _mm512_unpackhi_epi32(in[2 * q], in[2 * q + 1]);
    }
    // u[4g + c], 128-bit quarter q: rows 4g..4g+3 (of each half) of column 4(q % 2) + c.
    for (int32_t g = 0; g < 2; ++g) {
        u[4 * g] = _mm512_unpacklo_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 1] = _mm512_unpackhi_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 2] = _mm512_unpacklo_epi64(t[4 * g + 1], t[4 * g + 3]);
        u[4 * g + 3] = _mm512_unpackhi_epi64(t[4 * g + 1], t[4 * g + 3]);
    }
    const __m512i firstFour = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i lastFour = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int32_t c = 0; c < 4; ++c) {
        out[c] = _mm512_permutex2var_epi64(u[c], firstFour, u[4 + c]);
        out[c + 4] = _mm512_permutex2var_epi64(u[c], lastFour, u[4 + c]);
    }
}

inline __m512i WidenLuma(const int16_t* p) {
    return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Sixteen pixels kStep elements apart from p. With a step of 3 only p[0 .. 45] is read
// (nothing past the last pixel).
template <ptrdiff_t kStep>
inline __m512i LoadLuma(const int16_t* p) {
    if constexpr (kStep == 1) {
        return WidenLuma(p);
    } else {
        static_assert(kStep == 3, "pixels 1 or 3 elements apart");
        // As 32-bit words, p[0..31] and p[14..45]: pixel k is the low half of word 3k/2 when
        // k is even, the high half of word (3k-1)/2 when k is odd.
        const __m512i first = _mm512_loadu_si512(p);
        const __m512i second = _mm512_loadu_si512(p + 14);
        const __m512i words =
            _mm512_permutex2var_epi32(first,
                                      _mm512_setr_epi32(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16 + 9,
                                                        16 + 11, 16 + 12, 16 + 14, 16 + 15),
                                      second);
        const __m512i toTop =
            _mm512_setr_epi32(16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0);
        return _mm512_srai_epi32(_mm512_sllv_epi32(words, toTop), 16);
    }
}

}  // namespace
}  // namespace venthra
