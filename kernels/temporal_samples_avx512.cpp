// The temporal pass's per-pixel stages eight pixels at a time: each lane gives exactly the
// reference row forms' values, rounding to float and back wherever those forms hold a float, so
// every value is theirs bit for bit (the exact sums of luma products regrouped, the rounded
// sum in the reference's order). Compiled with -mavx512f, only this file; -ffp-contract=off
// keeps every product and sum a rounding of its own.
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

// GCC 12's AVX-512 header makes its "undefined" vectors by initialising a variable with itself,
// which its own uninitialised-use warnings then report at every inlined conversion and cast.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_avx_helpers.h"
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

inline __m512d Widen(__m512d value) {
    return _mm512_cvtps_pd(_mm512_cvtpd_ps(value));  // rounds to float and back
}

inline __m512d Mul(double c, __m512d x) {
    return _mm512_mul_pd(_mm512_set1_pd(c), x);
}

// Luma x .. x+7 of a run, exactly, as doubles.
inline __m512d LumaOf8(const int16_t* first, ptrdiff_t step, int32_t x) {
    return _mm512_cvtepi32_pd(LumaInt8(first, step, x));
}

}  // namespace

void TemporalDetailRowAvx512(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                             float* detail) {
    const TemporalSums& k = kTemporalSums;
    int32_t x = 0;
    for (; x + 7 < count; x += 8) {
        const __m512d p = LumaOf8(previous.first, previous.step, x);
        const __m512d c = LumaOf8(current.first, current.step, x);
        const __m512d n = LumaOf8(next.first, next.step, x);
        const __m512d sum =
            _mm512_add_pd(_mm512_add_pd(Mul(k.detailP, p), Mul(k.detailC, c)), Mul(k.detailN, n));
        _mm256_storeu_ps(detail + x, _mm512_cvtpd_ps(sum));
    }
    TemporalDetailRowAvx2(From(previous, x), From(current, x), From(next, x), count - x,
                          detail + x);
}

void RebuildCurrentRowAvx512(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                             const float* detail) {
    const TemporalSums& k = kTemporalSums;
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 int32Limit = _mm256_set1_ps(2147483648.0f);  // 2^31
    int32_t x = 0;
    for (; x + 7 < count; x += 8) {
        const __m512d p = LumaOf8(previous.first, previous.step, x);
        const __m512d c = LumaOf8(current.first, current.step, x);
        const __m512d n = LumaOf8(next.first, next.step, x);
        const __m512d d = _mm512_cvtps_pd(_mm256_loadu_ps(detail + x));
        const __m512d a1 = Widen(_mm512_add_pd(
            _mm512_add_pd(Mul(k.smooth1P, p), Mul(k.smooth1C, c)), Mul(k.smooth1N, n)));
        const __m512d a2 = Widen(_mm512_add_pd(Mul(k.smooth2C, c), Mul(k.smooth2N, n)));
        const __m512d d2 = Widen(_mm512_add_pd(Mul(k.detail2C, c), Mul(k.detail2N, n)));
        // These four products are of floats that are not luma, and their sum is rounded: its
        // terms go in the reference's order.
        __m512d sum = Mul(h0, a2);
        sum = _mm512_add_pd(sum, Mul(h2, a1));
        sum = _mm512_add_pd(sum, Mul(h3, d2));
        sum = _mm512_add_pd(sum, Mul(h1, d));
        const __m256 rebuilt = _mm512_cvtpd_ps(sum);
        // Below 2^31 in magnitude a 32-bit truncation has the low 16 bits of the 64-bit one;
        // anything else (and NaN) goes through the scalar rule.
        const __m256 inRange =
            _mm256_cmp_ps(_mm256_and_ps(rebuilt, magnitude), int32Limit, _CMP_LT_OQ);
        if (_mm256_movemask_ps(inRange) != 0xFF) {
            alignas(32) float values[8];
            _mm256_store_ps(values, rebuilt);
            for (int32_t i = 0; i < 8; ++i) {
                current.first[(x + i) * current.step] = LumaFromSample(values[i]);
            }
            continue;
        }
        // Each 32-bit integer's low 16 bits.
        const __m128i words = _mm512_castsi512_si128(_mm512_castsi256_si512(
            _mm512_cvtepi32_epi16(_mm512_zextsi256_si512(_mm256_cvttps_epi32(rebuilt)))));
        StoreLuma8(words, current.first, current.step, x);
    }
    RebuildCurrentRowAvx2(From(previous, x), From(current, x), From(next, x), count - x,
                          detail + x);
}

}  // namespace venthra

#endif
