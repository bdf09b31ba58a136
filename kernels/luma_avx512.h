// Sixteen luma values as 32-bit lanes, from planes or from the host's pixel records. Included
// only by files compiled for AVX-512; internal linkage throughout.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace venthra {
namespace {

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
