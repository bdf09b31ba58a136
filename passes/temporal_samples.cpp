// Compiled like the reference kernels (with -ffloat-store on x87): every sum is written out in
// the reference's order of terms, carried in a named double and rounded once to a named float,
// so each value rounds exactly where the reference rounds it.
#include "passes/temporal_samples.h"

#include "kernels/kernels.h"
#include "passes/luma_sample.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace venthra {
namespace {

inline float Sum4(float c0, float x0, float c1, float x1, float c2, float x2, float c3, float x3) {
    double sum = static_cast<double>(c0) * x0;
    sum += static_cast<double>(c1) * x1;
    sum += static_cast<double>(c2) * x2;
    sum += static_cast<double>(c3) * x3;
    return static_cast<float>(sum);
}

}  // namespace

// With x = p, p, p, p, c, n, n, n the analysis pair k = 1 reads x2..x5 = p, p, c, n and the
// pair k = 2 reads x4..x7 = c, n, n, n.
float TemporalDetail(float p, float c, float n) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const float d1 = Sum4(h3, p, -h2, p, h1, c, -h0, n);
    return d1;
}

// Synthesis sample 4 is y[2j] for j = 2: h0 a[2] + h2 a[1] + h3 d[2] + h1 d[1].
float RebuildCurrent(float p, float c, float n, float detail) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const float a1 = Sum4(h0, p, h1, p, h2, c, h3, n);
    const float a2 = Sum4(h0, c, h1, n, h2, n, h3, n);
    const float d2 = Sum4(h3, c, -h2, n, h1, n, -h0, n);
    const float y4 = Sum4(h0, a2, h2, a1, h3, d2, h1, detail);
    return y4;
}

#if defined(__x86_64__)
// On x86-64 double arithmetic is SSE2 anyway, so the row forms take two pixels per instruction:
// each lane goes through exactly the scalar forms' operations, in their order, with the same
// roundings (double to float and back where the scalar forms name a float), so every value is
// the scalar forms' value bit for bit. The 32-bit builds, x87 throughout, keep the scalar loops.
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

inline __m128d LumaPair(const YcPixel* row, int32_t x) {
    return _mm_set_pd(row[x + 1].luma, row[x].luma);
}

}  // namespace

void TemporalDetailRow(const YcPixel* previous, const YcPixel* current, const YcPixel* next,
                       int32_t count, float* detail) {
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    int32_t x = 0;
    for (; x + 1 < count; x += 2) {
        const __m128d p = LumaPair(previous, x), c = LumaPair(current, x), n = LumaPair(next, x);
        const __m128d d1 = Sum4Pair(h3, p, -h2, p, h1, c, -h0, n);
        _mm_storel_pi(reinterpret_cast<__m64*>(detail + x), _mm_cvtpd_ps(d1));
    }
    for (; x < count; ++x) {
        detail[x] = TemporalDetail(previous[x].luma, current[x].luma, next[x].luma);
    }
}

void RebuildCurrentRow(const YcPixel* previous, YcPixel* current, const YcPixel* next,
                       int32_t count, const float* detail) {
    const double h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    int32_t x = 0;
    for (; x + 1 < count; x += 2) {
        const __m128d p = LumaPair(previous, x), c = LumaPair(current, x), n = LumaPair(next, x);
        const __m128d d = _mm_set_pd(detail[x + 1], detail[x]);
        const __m128d a1 = Sum4Pair(h0, p, h1, p, h2, c, h3, n);
        const __m128d a2 = Sum4Pair(h0, c, h1, n, h2, n, h3, n);
        const __m128d d2 = Sum4Pair(h3, c, -h2, n, h1, n, -h0, n);
        const __m128d y4 = Sum4Pair(h0, a2, h2, a1, h3, d2, h1, d);
        alignas(16) float rebuilt[4];
        _mm_store_ps(rebuilt, _mm_cvtpd_ps(y4));
        current[x].luma = LumaFromSample(rebuilt[0]);
        current[x + 1].luma = LumaFromSample(rebuilt[1]);
    }
    for (; x < count; ++x) {
        const float rebuilt =
            RebuildCurrent(previous[x].luma, current[x].luma, next[x].luma, detail[x]);
        current[x].luma = LumaFromSample(rebuilt);
    }
}

#else

void TemporalDetailRow(const YcPixel* previous, const YcPixel* current, const YcPixel* next,
                       int32_t count, float* detail) {
    for (int32_t x = 0; x < count; ++x) {
        detail[x] = TemporalDetail(previous[x].luma, current[x].luma, next[x].luma);
    }
}

void RebuildCurrentRow(const YcPixel* previous, YcPixel* current, const YcPixel* next,
                       int32_t count, const float* detail) {
    for (int32_t x = 0; x < count; ++x) {
        const float rebuilt =
            RebuildCurrent(previous[x].luma, current[x].luma, next[x].luma, detail[x]);
        current[x].luma = LumaFromSample(rebuilt);
    }
}

#endif

}  // namespace venthra
