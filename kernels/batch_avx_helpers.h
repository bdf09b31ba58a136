// AVX pieces shared by the wide batch files: double sums of four lanes and the 8 x 8 float
// transpose of the gathers. Included only by files compiled for AVX2 or AVX-512; internal
// linkage throughout.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace venthra {
namespace {

// c0*x0 + c1*x1 + c2*x2 + c3*x3 in double, rounded once to single: the products of two floats
// are exact in double, and each addition rounds to double as the scalar sums do.
inline __m128 Sum4DoubleOf4(double c0, __m128 x0, double c1, __m128 x1, double c2, __m128 x2,
                            double c3, __m128 x3) {
    __m256d sum = _mm256_mul_pd(_mm256_set1_pd(c0), _mm256_cvtps_pd(x0));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(c1), _mm256_cvtps_pd(x1)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(c2), _mm256_cvtps_pd(x2)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(c3), _mm256_cvtps_pd(x3)));
    return _mm256_cvtpd_ps(sum);
}

inline __m128 Sum2DoubleOf4(double c0, __m128 x0, double c1, __m128 x1) {
    const __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(c0), _mm256_cvtps_pd(x0)),
                                      _mm256_mul_pd(_mm256_set1_pd(c1), _mm256_cvtps_pd(x1)));
    return _mm256_cvtpd_ps(sum);
}

// Rows r[0..7] become columns: afterwards r[j] holds element j of every former row.
inline void Transpose8x8(__m256 (&r)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight int16 luma values as eight floats.
inline __m256 LumaToFloat8(const int16_t* luma) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(words));
}

}  // namespace
}  // namespace venthra
