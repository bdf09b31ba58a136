// The temporal pass's per-pixel stages eight pixels a step, four per AVX2 instruction: each lane
// gives exactly the reference row forms' values, rounding to float precision wherever those
// forms hold a float, so every value is theirs bit for bit (the exact sums of luma products
// regrouped, the rounded sum in the reference's order). Compiled with -mavx2 (never -mfma),
// only this file.
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include "kernels/float_rounding.h"
#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_avx_helpers.h"
#include "kernels/temporal_samples.h"
#include "kernels/temporal_sums.h"

namespace venthra {
namespace {

// As RoundedToFloatPrecision: what rounding to float and back gives, in fewer operations.
inline __m256d Widen(__m256d value) {
    const __m256d scaled = _mm256_mul_pd(_mm256_set1_pd(kFloatSplitFactor), value);
    return _mm256_sub_pd(scaled, _mm256_sub_pd(scaled, value));
}

inline __m256d Mul(double c, __m256d x) {
    return _mm256_mul_pd(_mm256_set1_pd(c), x);
}

// Luma x .. x+7 of a run, exactly, as doubles (x .. x+3 in low, the rest in high). kStep is the
// step of every run of the call when they share 1 or 3, 0 for any other mix.
struct Luma8 {
    __m256d low, high;
};

template <int kStep>
inline Luma8 LumaOf8(const int16_t* first, ptrdiff_t step, int32_t x) {
    __m256i luma;
    if constexpr (kStep == 1) {
        luma = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x)));
    } else if constexpr (kStep == 3) {
        luma = LumaOfRecords8(first + 3 * x);
    } else {
        luma = LumaInt8(first, step, x);
    }
    return Luma8{_mm256_cvtepi32_pd(_mm256_castsi256_si128(luma)),
                 _mm256_cvtepi32_pd(_mm256_extracti128_si256(luma, 1))};
}

inline __m128 Detail4(__m256d p, __m256d c, __m256d n) {
    const TemporalSums& k = kTemporalSums;
    return _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_add_pd(Mul(k.detailP, p), Mul(k.detailC, c)), Mul(k.detailN, n)));
}

template <int kStep>
int32_t TemporalDetailRows(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail) {
    int32_t x = 0;
    for (; x + 7 < count; x += 8) {
        const Luma8 p = LumaOf8<kStep>(previous.first, previous.step, x);
        const Luma8 c = LumaOf8<kStep>(current.first, current.step, x);
        const Luma8 n = LumaOf8<kStep>(next.first, next.step, x);
        _mm_storeu_ps(detail + x, Detail4(p.low, c.low, n.low));
        _mm_storeu_ps(detail + x + 4, Detail4(p.high, c.high, n.high));
    }
    return x;
}

// Sample 4 of the synthesis for four pixels, rounded to float.
inline __m128 Rebuilt4(__m256d p, __m256d c, __m256d n, const float* detail) {
    const TemporalSums& k = kTemporalSums;
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(detail));
    const __m256d a1 = Widen(
        _mm256_add_pd(_mm256_add_pd(Mul(k.smooth1P, p), Mul(k.smooth1C, c)), Mul(k.smooth1N, n)));
    const __m256d a2 = Widen(_mm256_add_pd(Mul(k.smooth2C, c), Mul(k.smooth2N, n)));
    const __m256d d2 = Widen(_mm256_add_pd(Mul(k.detail2C, c), Mul(k.detail2N, n)));
    // These four products are of floats that are not luma, and their sum is rounded: its terms
    // go in the reference's order.
    __m256d sum = Mul(h0, a2);
    sum = _mm256_add_pd(sum, Mul(h2, a1));
    sum = _mm256_add_pd(sum, Mul(h3, d2));
    sum = _mm256_add_pd(sum, Mul(h1, d));
    return _mm256_cvtpd_ps(sum);
}

template <int kStep>
int32_t RebuildCurrentRows(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 int32Limit = _mm256_set1_ps(2147483648.0f);  // 2^31
    // The low two bytes of each 32-bit lane, packed into the low eight bytes of each half.
    const __m256i lowWords =
        _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                         12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    int32_t x = 0;
    for (; x + 7 < count; x += 8) {
        const Luma8 p = LumaOf8<kStep>(previous.first, previous.step, x);
        const Luma8 c = LumaOf8<kStep>(current.first, current.step, x);
        const Luma8 n = LumaOf8<kStep>(next.first, next.step, x);
        const __m256 rebuilt = _mm256_set_m128(Rebuilt4(p.high, c.high, n.high, detail + x + 4),
                                               Rebuilt4(p.low, c.low, n.low, detail + x));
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
        // Each 32-bit integer's low 16 bits, the two halves' eight bytes side by side.
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_shuffle_epi8(_mm256_cvttps_epi32(rebuilt), lowWords), 0x08);
        StoreLuma8(_mm256_castsi256_si128(packed), current.first, current.step, x);
    }
    return x;
}

}  // namespace

void TemporalDetailRowAvx2(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail) {
    int32_t x;
    switch (StepKind(previous, current.step, next)) {
        case 1:
            x = TemporalDetailRows<1>(previous, current, next, count, detail);
            break;
        case 3:
            x = TemporalDetailRows<3>(previous, current, next, count, detail);
            break;
        default:
            x = TemporalDetailRows<0>(previous, current, next, count, detail);
            break;
    }
    TemporalDetailRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

void RebuildCurrentRowAvx2(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail) {
    int32_t x;
    switch (StepKind(previous, current.step, next)) {
        case 1:
            x = RebuildCurrentRows<1>(previous, current, next, count, detail);
            break;
        case 3:
            x = RebuildCurrentRows<3>(previous, current, next, count, detail);
            break;
        default:
            x = RebuildCurrentRows<0>(previous, current, next, count, detail);
            break;
    }
    RebuildCurrentRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

}  // namespace venthra

#endif
