// The temporal pass's per-pixel stages four pixels at a time: each lane gives exactly the
// reference row forms' values, rounding to float and back wherever those forms hold a float, so
// every value is theirs bit for bit (the exact sums of luma products regrouped, the rounded
// sum in the reference's order). Compiled with -mavx2 (never -mfma), only this file.
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_avx_helpers.h"
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

inline __m256d Widen(__m256d value) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(value));  // rounds to float and back
}

inline __m256d Mul(double c, __m256d x) {
    return _mm256_mul_pd(_mm256_set1_pd(c), x);
}

// Luma x .. x+3 of a run, exactly, as doubles.
inline __m256d LumaQuad(const int16_t* first, ptrdiff_t step, int32_t x) {
    return _mm256_cvtepi32_pd(LumaInt4(first, step, x));
}

}  // namespace

void TemporalDetailRowAvx2(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail) {
    const TemporalSums& k = kTemporalSums;
    int32_t x = 0;
    for (; x + 3 < count; x += 4) {
        const __m256d p = LumaQuad(previous.first, previous.step, x);
        const __m256d c = LumaQuad(current.first, current.step, x);
        const __m256d n = LumaQuad(next.first, next.step, x);
        const __m256d sum =
            _mm256_add_pd(_mm256_add_pd(Mul(k.detailP, p), Mul(k.detailC, c)), Mul(k.detailN, n));
        _mm_storeu_ps(detail + x, _mm256_cvtpd_ps(sum));
    }
    TemporalDetailRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

void RebuildCurrentRowAvx2(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail) {
    const TemporalSums& k = kTemporalSums;
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 int32Limit = _mm_set1_ps(2147483648.0f);  // 2^31
    // The low two bytes of each 32-bit lane, packed into the low eight bytes.
    const __m128i lowWords =
        _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    int32_t x = 0;
    for (; x + 3 < count; x += 4) {
        const __m256d p = LumaQuad(previous.first, previous.step, x);
        const __m256d c = LumaQuad(current.first, current.step, x);
        const __m256d n = LumaQuad(next.first, next.step, x);
        const __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(detail + x));
        const __m256d a1 = Widen(_mm256_add_pd(
            _mm256_add_pd(Mul(k.smooth1P, p), Mul(k.smooth1C, c)), Mul(k.smooth1N, n)));
        const __m256d a2 = Widen(_mm256_add_pd(Mul(k.smooth2C, c), Mul(k.smooth2N, n)));
        const __m256d d2 = Widen(_mm256_add_pd(Mul(k.detail2C, c), Mul(k.detail2N, n)));
        // These four products are of floats that are not luma, and their sum is rounded: its
        // terms go in the reference's order.
        __m256d sum = Mul(h0, a2);
        sum = _mm256_add_pd(sum, Mul(h2, a1));
        sum = _mm256_add_pd(sum, Mul(h3, d2));
        sum = _mm256_add_pd(sum, Mul(h1, d));
        const __m128 rebuilt = _mm256_cvtpd_ps(sum);
        // Below 2^31 in magnitude a 32-bit truncation has the low 16 bits of the 64-bit one;
        // anything else (and NaN) goes through the scalar rule.
        const __m128 inRange = _mm_cmplt_ps(_mm_and_ps(rebuilt, magnitude), int32Limit);
        if (_mm_movemask_ps(inRange) != 0xF) {
            alignas(16) float values[4];
            _mm_store_ps(values, rebuilt);
            for (int32_t i = 0; i < 4; ++i) {
                current.first[(x + i) * current.step] = LumaFromSample(values[i]);
            }
            continue;
        }
        StoreLuma4(_mm_shuffle_epi8(_mm_cvttps_epi32(rebuilt), lowWords), current.first,
                   current.step, x);
    }
    RebuildCurrentRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

}  // namespace venthra

#endif
