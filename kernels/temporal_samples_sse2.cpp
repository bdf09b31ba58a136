// The temporal pass's per-pixel stages two pixels at a time, for x86-64 (where SSE2 is always
// there): each lane gives exactly the reference row forms' values, with the same roundings
// (to float precision wherever those forms hold a float), so every value is theirs bit for bit
// (the exact sums of luma products regrouped, the rounded sum in the reference's order).
#if defined(__x86_64__)
#include <emmintrin.h>

#include "kernels/float_rounding.h"
#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_samples.h"
#include "kernels/temporal_sums.h"

namespace venthra {
namespace {

inline __m128d Mul(double c, __m128d x) {
    return _mm_mul_pd(_mm_set1_pd(c), x);
}

// As RoundedToFloatPrecision: what rounding to float and back gives.
inline __m128d Widen(__m128d value) {
    const __m128d scaled = Mul(kFloatSplitFactor, value);
    return _mm_sub_pd(scaled, _mm_sub_pd(scaled, value));
}

inline __m128d LumaPair(const int16_t* first, ptrdiff_t step, int32_t x) {
    return _mm_set_pd(first[(x + 1) * step], first[x * step]);
}

}  // namespace

void TemporalDetailRowSse2(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail) {
    const TemporalSums& k = kTemporalSums;
    int32_t x = 0;
    for (; x + 1 < count; x += 2) {
        const __m128d p = LumaPair(previous.first, previous.step, x);
        const __m128d c = LumaPair(current.first, current.step, x);
        const __m128d n = LumaPair(next.first, next.step, x);
        const __m128d d1 =
            _mm_add_pd(_mm_add_pd(Mul(k.detailP, p), Mul(k.detailC, c)), Mul(k.detailN, n));
        _mm_storel_pi(reinterpret_cast<__m64*>(detail + x), _mm_cvtpd_ps(d1));
    }
    TemporalDetailRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

void RebuildCurrentRowSse2(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail) {
    const TemporalSums& k = kTemporalSums;
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    int32_t x = 0;
    for (; x + 1 < count; x += 2) {
        const __m128d p = LumaPair(previous.first, previous.step, x);
        const __m128d c = LumaPair(current.first, current.step, x);
        const __m128d n = LumaPair(next.first, next.step, x);
        const __m128d d = _mm_set_pd(detail[x + 1], detail[x]);
        const __m128d a1 = Widen(
            _mm_add_pd(_mm_add_pd(Mul(k.smooth1P, p), Mul(k.smooth1C, c)), Mul(k.smooth1N, n)));
        const __m128d a2 = Widen(_mm_add_pd(Mul(k.smooth2C, c), Mul(k.smooth2N, n)));
        const __m128d d2 = Widen(_mm_add_pd(Mul(k.detail2C, c), Mul(k.detail2N, n)));
        // These four products are of floats that are not luma, and their sum is rounded: its
        // terms go in the reference's order.
        __m128d y4 = Mul(h0, a2);
        y4 = _mm_add_pd(y4, Mul(h2, a1));
        y4 = _mm_add_pd(y4, Mul(h3, d2));
        y4 = _mm_add_pd(y4, Mul(h1, d));
        alignas(16) float rebuilt[4];
        _mm_store_ps(rebuilt, _mm_cvtpd_ps(y4));
        current.first[x * current.step] = LumaFromSample(rebuilt[0]);
        current.first[(x + 1) * current.step] = LumaFromSample(rebuilt[1]);
    }
    RebuildCurrentRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

}  // namespace venthra

#endif
