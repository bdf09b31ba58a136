// The temporal pass's per-pixel stages two pixels at a time, for x86-64 (where SSE2 is always
// there): each lane goes through exactly the reference row forms' operations, in their order,
// with the same roundings (double to float and back where those forms name a float), so every
// value is theirs bit for bit.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

inline __m128d Widen(__m128d value) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(value));  // rounds to float and back
}

inline __m128d Sum4Pair(double c0, __m128d x0, double c1, __m128d x1, double c2, __m128d x2,
                        double c3, __m128d x3) {
    __m128d sum = _mm_mul_pd(_mm_set1_pd(c0), x0);
    sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(c1), x1));
    sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(c2), x2));
    return Widen(_mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(c3), x3)));
}

inline __m128d LumaPair(const int16_t* first, ptrdiff_t step, int32_t x) {
    return _mm_set_pd(first[(x + 1) * step], first[x * step]);
}

}  // namespace

void TemporalDetailRowSse2(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail) {
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    int32_t x = 0;
    for (; x + 1 < count; x += 2) {
        const __m128d p = LumaPair(previous.first, previous.step, x);
        const __m128d c = LumaPair(current.first, current.step, x);
        const __m128d n = LumaPair(next.first, next.step, x);
        const __m128d d1 = Sum4Pair(h3, p, -h2, p, h1, c, -h0, n);
        _mm_storel_pi(reinterpret_cast<__m64*>(detail + x), _mm_cvtpd_ps(d1));
    }
    TemporalDetailRowReference(From(previous, x), From(current, x), From(next, x), count - x,
                               detail + x);
}

void RebuildCurrentRowSse2(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail) {
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    int32_t x = 0;
    for (; x + 1 < count; x += 2) {
        const __m128d p = LumaPair(previous.first, previous.step, x);
        const __m128d c = LumaPair(current.first, current.step, x);
        const __m128d n = LumaPair(next.first, next.step, x);
        const __m128d d = _mm_set_pd(detail[x + 1], detail[x]);
        const __m128d a1 = Sum4Pair(h0, p, h1, p, h2, c, h3, n);
        const __m128d a2 = Sum4Pair(h0, c, h1, n, h2, n, h3, n);
        const __m128d d2 = Sum4Pair(h3, c, -h2, n, h1, n, -h0, n);
        const __m128d y4 = Sum4Pair(h0, a2, h2, a1, h3, d2, h1, d);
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
