// The temporal pass's per-pixel stages sixteen pixels a step, eight per AVX-512 instruction:
// each lane gives exactly the reference row forms' values, rounding to float precision wherever
// those forms hold a float, so every value is theirs bit for bit (the exact sums of luma
// products regrouped, the rounded sum in the reference's order). Compiled with -mavx512f, only
// this file; -ffp-contract=off keeps every product and sum a rounding of its own.
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include "kernels/avx512_intrinsics.h"
#include "kernels/float_rounding.h"
#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_avx_helpers.h"
#include "kernels/temporal_samples.h"
#include "kernels/temporal_sums.h"

namespace venthra {
namespace {

// As RoundedToFloatPrecision: what rounding to float and back gives, in fewer operations.
inline __m512d Widen(__m512d value) {
    const __m512d scaled = _mm512_mul_pd(_mm512_set1_pd(kFloatSplitFactor), value);
    return _mm512_sub_pd(scaled, _mm512_sub_pd(scaled, value));
}

inline __m512d Mul(double c, __m512d x) {
    return _mm512_mul_pd(_mm512_set1_pd(c), x);
}

// Luma x .. x+15 of records three elements apart as 32-bit integers, from the 92 bytes that
// hold them (nothing past the last value is read). Value k is the low (k even) or high (k odd)
// half of 32-bit element 3k / 2: elements 0 .. 15 come from the first 64 bytes, 16 .. 22 from
// the 64 bytes that end with the last value (elements 7 .. 22).
inline __m512i LumaOfRecords16(const int16_t* first) {
    const __m512i front = _mm512_loadu_si512(first);
    const __m512i back = _mm512_loadu_si512(first + 14);
    const __m512i elements =
        _mm512_permutex2var_epi32(front,
                                  _mm512_setr_epi32(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16 + 9,
                                                    16 + 11, 16 + 12, 16 + 14, 16 + 15),
                                  back);
    const __m512i highHalves = _mm512_sllv_epi32(
        elements, _mm512_setr_epi32(16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0));
    return _mm512_srai_epi32(highHalves, 16);
}

// Luma x .. x+15 of a run, exactly, as doubles (x .. x+7 in low, the rest in high). kStep is
// the step of every run of the call when they share 1 or 3, 0 for any other mix.
struct Luma16 {
    __m512d low, high;
};

template <int kStep>
inline Luma16 LumaOf16(const int16_t* first, ptrdiff_t step, int32_t x) {
    if constexpr (kStep == 1) {
        const int16_t* at = first + x;
        return Luma16{_mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)))),
                      _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8))))};
    } else if constexpr (kStep == 3) {
        const __m512i luma = LumaOfRecords16(first + 3 * x);
        return Luma16{_mm512_cvtepi32_pd(_mm512_castsi512_si256(luma)),
                      _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(luma, 1))};
    } else {
        return Luma16{_mm512_cvtepi32_pd(LumaInt8(first, step, x)),
                      _mm512_cvtepi32_pd(LumaInt8(first, step, x + 8))};
    }
}

inline __m512 Join(__m256 low, __m256 high) {
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)),
                                               _mm256_castps_pd(high), 1));
}

inline __m256 Detail8(__m512d p, __m512d c, __m512d n) {
    const TemporalSums& k = kTemporalSums;
    return _mm512_cvtpd_ps(
        _mm512_add_pd(_mm512_add_pd(Mul(k.detailP, p), Mul(k.detailC, c)), Mul(k.detailN, n)));
}

template <int kStep>
int32_t TemporalDetailRows(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail) {
    int32_t x = 0;
    for (; x + 15 < count; x += 16) {
        const Luma16 p = LumaOf16<kStep>(previous.first, previous.step, x);
        const Luma16 c = LumaOf16<kStep>(current.first, current.step, x);
        const Luma16 n = LumaOf16<kStep>(next.first, next.step, x);
        _mm256_storeu_ps(detail + x, Detail8(p.low, c.low, n.low));
        _mm256_storeu_ps(detail + x + 8, Detail8(p.high, c.high, n.high));
    }
    return x;
}

// Sample 4 of the synthesis for eight pixels, rounded to float.
inline __m256 Rebuilt8(__m512d p, __m512d c, __m512d n, const float* detail) {
    const TemporalSums& k = kTemporalSums;
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const __m512d d = _mm512_cvtps_pd(_mm256_loadu_ps(detail));
    const __m512d a1 = Widen(
        _mm512_add_pd(_mm512_add_pd(Mul(k.smooth1P, p), Mul(k.smooth1C, c)), Mul(k.smooth1N, n)));
    const __m512d a2 = Widen(_mm512_add_pd(Mul(k.smooth2C, c), Mul(k.smooth2N, n)));
    const __m512d d2 = Widen(_mm512_add_pd(Mul(k.detail2C, c), Mul(k.detail2N, n)));
    // These four products are of floats that are not luma, and their sum is rounded: its terms
    // go in the reference's order.
    __m512d sum = Mul(h0, a2);
    sum = _mm512_add_pd(sum, Mul(h2, a1));
    sum = _mm512_add_pd(sum, Mul(h3, d2));
    sum = _mm512_add_pd(sum, Mul(h1, d));
    return _mm512_cvtpd_ps(sum);
}

// Words 0 .. 3 of `words` to the luma of four records three elements apart.
inline void StoreRecords4(uint64_t words, int16_t* first) {
    first[0] = static_cast<int16_t>(words);
    first[3] = static_cast<int16_t>(words >> 16);
    first[6] = static_cast<int16_t>(words >> 32);
    first[9] = static_cast<int16_t>(words >> 48);
}

template <int kStep>
int32_t RebuildCurrentRows(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail) {
    const __m512 int32Limit = _mm512_set1_ps(2147483648.0f);  // 2^31
    int32_t x = 0;
    for (; x + 15 < count; x += 16) {
        const Luma16 p = LumaOf16<kStep>(previous.first, previous.step, x);
        const Luma16 c = LumaOf16<kStep>(current.first, current.step, x);
        const Luma16 n = LumaOf16<kStep>(next.first, next.step, x);
        const __m512 rebuilt = Join(Rebuilt8(p.low, c.low, n.low, detail + x),
                                    Rebuilt8(p.high, c.high, n.high, detail + x + 8));
        // Below 2^31 in magnitude a 32-bit truncation has the low 16 bits of the 64-bit one;
        // anything else (and NaN) goes through the scalar rule.
        if (_mm512_cmp_ps_mask(_mm512_abs_ps(rebuilt), int32Limit, _CMP_LT_OQ) != 0xFFFF) {
            alignas(64) float values[16];
            _mm512_store_ps(values, rebuilt);
            for (int32_t i = 0; i < 16; ++i) {
                current.first[(x + i) * current.step] = LumaFromSample(values[i]);
            }
            continue;
        }
        // Each 32-bit integer's low 16 bits.
        const __m256i words = _mm512_cvtepi32_epi16(_mm512_cvttps_epi32(rebuilt));
        if constexpr (kStep == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(current.first + x), words);
        } else if constexpr (kStep == 3) {
            const __m128i low = _mm256_castsi256_si128(words);
            const __m128i high = _mm256_extracti128_si256(words, 1);
            int16_t* at = current.first + 3 * x;
            StoreRecords4(static_cast<uint64_t>(_mm_cvtsi128_si64(low)), at);
            StoreRecords4(static_cast<uint64_t>(_mm_extract_epi64(low, 1)), at + 12);
            StoreRecords4(static_cast<uint64_t>(_mm_cvtsi128_si64(high)), at + 24);
            StoreRecords4(static_cast<uint64_t>(_mm_extract_epi64(high, 1)), at + 36);
        } else {
            StoreLuma8(_mm256_castsi256_si128(words), current.first, current.step, x);
            StoreLuma8(_mm256_extracti128_si256(words, 1), current.first, current.step, x + 8);
        }
    }
    return x;
}

}  // namespace

void TemporalDetailRowAvx512(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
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
    TemporalDetailRowAvx2(From(previous, x), From(current, x), From(next, x), count - x,
                          detail + x);
}

void RebuildCurrentRowAvx512(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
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
    RebuildCurrentRowAvx2(From(previous, x), From(current, x), From(next, x), count - x,
                          detail + x);
}

}  // namespace venthra

#endif
