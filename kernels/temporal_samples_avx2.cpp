// The temporal pass's per-pixel stages four pixels at a time: each lane goes through exactly
// the reference row forms' operations, in their order, rounding to float and back wherever
// those forms hold a float, so every value is theirs bit for bit. Compiled with -mavx2 (never
// -mfma), only this file.
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

inline __m256d Widen(__m256d value) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(value));  // rounds to float and back
}

inline __m256d Sum4Quad(double c0, __m256d x0, double c1, __m256d x1, double c2, __m256d x2,
                        double c3, __m256d x3) {
    __m256d sum = _mm256_mul_pd(_mm256_set1_pd(c0), x0);
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(c1), x1));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(c2), x2));
    return _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(c3), x3));
}

// Luma x .. x+3 of a run, exactly, as doubles.
inline __m256d LumaQuad(const int16_t* first, ptrdiff_t step, int32_t x) {
    __m128i words;
    if (step == 1) {
        words = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + x)));
    } else {
        words = _mm_setr_epi32(first[x * step], first[(x + 1) * step], first[(x + 2) * step],
                               first[(x + 3) * step]);
    }
    return _mm256_cvtepi32_pd(words);
}

}  // namespace

void TemporalDetailRowAvx2(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail) {
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    int32_t x = 0;
    for (; x + 3 < count; x += 4) {
        const __m256d p = LumaQuad(previous.first, previous.step, x);
        const __m256d c = LumaQuad(current.first, current.step, x);
        const __m256d n = LumaQuad(next.first, next.step, x);
        _mm_storeu_ps(detail + x, _mm256_cvtpd_ps(Sum4Quad(h3, p, -h2, p, h1, c, -h0, n)));
    }
    TemporalDetailRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

void RebuildCurrentRowAvx2(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail) {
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
        const __m256d a1 = Widen(Sum4Quad(h0, p, h1, p, h2, c, h3, n));
        const __m256d a2 = Widen(Sum4Quad(h0, c, h1, n, h2, n, h3, n));
        const __m256d d2 = Widen(Sum4Quad(h3, c, -h2, n, h1, n, -h0, n));
        const __m128 rebuilt = _mm256_cvtpd_ps(Sum4Quad(h0, a2, h2, a1, h3, d2, h1, d));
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
        const __m128i words = _mm_shuffle_epi8(_mm_cvttps_epi32(rebuilt), lowWords);
        if (current.step == 1) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(current.first + x), words);
        } else {
            current.first[x * current.step] = static_cast<int16_t>(_mm_extract_epi16(words, 0));
            current.first[(x + 1) * current.step] =
                static_cast<int16_t>(_mm_extract_epi16(words, 1));
            current.first[(x + 2) * current.step] =
                static_cast<int16_t>(_mm_extract_epi16(words, 2));
            current.first[(x + 3) * current.step] =
                static_cast<int16_t>(_mm_extract_epi16(words, 3));
        }
    }
    RebuildCurrentRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

}  // namespace venthra

#endif
