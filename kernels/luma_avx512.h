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
        // Pixels 0-5 from p[0..15], 6-10 from p[16..31], 11-15 from p[30..45].
        const __m512i fromFirstTwo = _mm512_permutex2var_epi32(
            WidenLuma(p), _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0),
            WidenLuma(p + 16));
        return _mm512_permutex2var_epi32(
            fromFirstTwo, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 22, 25, 28, 31),
            WidenLuma(p + 30));
    }
}

}  // namespace
}  // namespace venthra
