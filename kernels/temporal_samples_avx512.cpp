// The temporal pass's per-pixel stages eight pixels at a time: each lane goes through exactly
// the reference row forms' operations, in their order, rounding to float and back wherever
// those forms hold a float, so every value is theirs bit for bit. Compiled with -mavx512f, only
// this file; -ffp-contract=off keeps every product and sum a rounding of its own.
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
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

inline __m512d Widen(__m512d value) {
    return _mm512_cvtps_pd(_mm512_cvtpd_ps(value));  // rounds to float and back
}

inline __m512d Sum4Of8(double c0, __m512d x0, double c1, __m512d x1, double c2, __m512d x2,
                       double c3, __m512d x3) {
    __m512d sum = _mm512_mul_pd(_mm512_set1_pd(c0), x0);
    sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_set1_pd(c1), x1));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_set1_pd(c2), x2));
    return _mm512_add_pd(sum, _mm512_mul_pd(_mm512_set1_pd(c3), x3));
}

// Luma x .. x+7 of a run, exactly, as doubles.
inline __m512d LumaOf8(const int16_t* first, ptrdiff_t step, int32_t x) {
    __m256i words;
    if (step == 1) {
        words = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x)));
    } else {
        words =
            _mm256_setr_epi32(first[x * step], first[(x + 1) * step], first[(x + 2) * step],
                              first[(x + 3) * step], first[(x + 4) * step], first[(x + 5) * step],
                              first[(x + 6) * step], first[(x + 7) * step]);
    }
    return _mm512_cvtepi32_pd(words);
}

}  // namespace

void TemporalDetailRowAvx512(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                             float* detail) {
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    int32_t x = 0;
    for (; x + 7 < count; x += 8) {
        const __m512d p = LumaOf8(previous.first, previous.step, x);
        const __m512d c = LumaOf8(current.first, current.step, x);
        const __m512d n = LumaOf8(next.first, next.step, x);
        _mm256_storeu_ps(detail + x, _mm512_cvtpd_ps(Sum4Of8(h3, p, -h2, p, h1, c, -h0, n)));
    }
    TemporalDetailRowAvx2(From(previous, x), From(current, x), From(next, x), count - x,
                          detail + x);
}

void RebuildCurrentRowAvx512(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                             const float* detail) {
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 int32Limit = _mm256_set1_ps(2147483648.0f);  // 2^31
    int32_t x = 0;
    for (; x + 7 < count; x += 8) {
        const __m512d p = LumaOf8(previous.first, previous.step, x);
        const __m512d c = LumaOf8(current.first, current.step, x);
        const __m512d n = LumaOf8(next.first, next.step, x);
        const __m512d d = _mm512_cvtps_pd(_mm256_loadu_ps(detail + x));
        const __m512d a1 = Widen(Sum4Of8(h0, p, h1, p, h2, c, h3, n));
        const __m512d a2 = Widen(Sum4Of8(h0, c, h1, n, h2, n, h3, n));
        const __m512d d2 = Widen(Sum4Of8(h3, c, -h2, n, h1, n, -h0, n));
        const __m256 rebuilt = _mm512_cvtpd_ps(Sum4Of8(h0, a2, h2, a1, h3, d2, h1, d));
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
        if (current.step == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(current.first + x), words);
        } else {
            alignas(16) int16_t values[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(values), words);
            for (int32_t i = 0; i < 8; ++i) current.first[(x + i) * current.step] = values[i];
        }
    }
    RebuildCurrentRowAvx2(From(previous, x), From(current, x), From(next, x), count - x,
                          detail + x);
}

}  // namespace venthra

#endif
