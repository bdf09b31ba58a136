// SSE forms of the Daubechies-4 transforms. Every product and every partial sum is rounded to
// single precision, so results agree with the reference within single-precision accuracy, not
// bit for bit. The lane orders of the sums below must not change: each sum adds its products in
// one fixed order, the same at every step, so results do not depend on where in the line an
// output falls, and every SSE machine gives the same bits. Wrapping outputs are formed outside
// the main loops and round like all the others.
//
// Only these functions are compiled for SSE (through the target attribute); the rest of a 32-bit
// build stays i686 + x87. The scalar edges of the shifted kernels call the reference arithmetic,
// which runs on x87 there and leaves its stack empty.
#include <xmmintrin.h>

#include "kernels/d4_scalar.h"
#include "kernels/kernels.h"

#define VENTHRA_SSE __attribute__((target("sse")))
#define VENTHRA_SSE_INLINE __attribute__((target("sse"), always_inline)) inline

namespace venthra {
namespace {

constexpr float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;

// Multiply the sample vectors V0..V3 of an analysis step; lanes (a[k], a[k+1], d[k], d[k+1]).
const float kAnalysisQuads[4][4] = {
    {h0, h0, -h2, -h2},
    {h1, h1, h3, h3},
    {h2, h2, -h0, -h0},
    {h3, h3, h1, h1},
};

// Multiply A0, A1, D0, D1 of a synthesis step; the first two also serve the shifted synthesis.
const float kSynthesisQuads[4][4] = {
    {h0, h1, h0, h1},
    {h2, h3, h2, h3},
    {h3, -h2, h3, -h2},
    {h1, -h0, h1, -h0},
};

const float kBroadcastQuads[4][4] = {
    {h0, h0, h0, h0},
    {h1, h1, h1, h1},
    {h2, h2, h2, h2},
    {h3, h3, h3, h3},
};

struct Quads {
    __m128 c0, c1, c2, c3;
};

VENTHRA_SSE_INLINE Quads LoadQuads(const float (&table)[4][4]) {
    return Quads{_mm_loadu_ps(table[0]), _mm_loadu_ps(table[1]), _mm_loadu_ps(table[2]),
                 _mm_loadu_ps(table[3])};
}

// (v0 * q.c0 + v1 * q.c1) + v2 * q.c2, then + v3 * q.c3: the order every kernel here adds in.
VENTHRA_SSE_INLINE __m128 Sum4(const Quads& q, __m128 v0, __m128 v1, __m128 v2, __m128 v3) {
    __m128 sum = _mm_add_ps(_mm_mul_ps(v0, q.c0), _mm_mul_ps(v1, q.c1));
    sum = _mm_add_ps(sum, _mm_mul_ps(v2, q.c2));
    return _mm_add_ps(sum, _mm_mul_ps(v3, q.c3));
}

// Pairs k and k+1 from p = x[2k .. 2k+3] and q = x[2k+2 .. 2k+5]; the approximations go to a[k],
// a[k+1] and the details to d[k], d[k+1].
VENTHRA_SSE_INLINE void AnalysisStep(const Quads& quads, __m128 p, __m128 q, float* a, float* d) {
    const __m128 v0 = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 2, 0));  // x0 x2 x1 x3
    const __m128 v1 = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 0, 3, 1));  // x1 x3 x0 x2
    const __m128 v2 = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 1, 2, 0));  // x2 x4 x3 x5
    const __m128 v3 = _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 0, 3, 1));  // x3 x5 x2 x4
    const __m128 sum = Sum4(quads, v0, v1, v2, v3);
    _mm_storel_pi(reinterpret_cast<__m64*>(a), sum);
    _mm_storeh_pi(reinterpret_cast<__m64*>(d), sum);
}

// (v[0], v[0], v[1], v[1]) from two floats in memory.
VENTHRA_SSE_INLINE __m128 LoadPairSpread(const float* v) {
    const __m128 pair = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(v));
    return _mm_unpacklo_ps(pair, pair);
}

// y[2j .. 2j+3] from a[j], a[j+1], d[j], d[j+1] and the previous coefficients aPrevious = a[j-1],
// dPrevious = d[j-1]; each coefficient is loaded once.
VENTHRA_SSE_INLINE __m128 SynthesisStep(const Quads& quads, const float* a, const float* d,
                                        const float* aPrevious, const float* dPrevious) {
    const __m128 a0 = LoadPairSpread(a);  // a[j] a[j] a[j+1] a[j+1]
    const __m128 d0 = LoadPairSpread(d);
    // (a[j-1], a[j]) spread to a[j-1] a[j-1] a[j] a[j].
    const __m128 a1 = _mm_shuffle_ps(_mm_load_ss(aPrevious), a0, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 d1 = _mm_shuffle_ps(_mm_load_ss(dPrevious), d0, _MM_SHUFFLE(0, 0, 0, 0));
    return Sum4(quads, a0, a1, d0, d1);
}

}  // namespace

VENTHRA_SSE void D4AnalyzeSse(const float* x, int32_t n, float* destination) {
    const Quads quads = LoadQuads(kAnalysisQuads);
    const int32_t m = n / 2;
    float* a = destination;
    float* d = destination + m;
    int32_t k = 0;
    for (; k < m - 2; k += 2) {
        const float* s = x + 2 * k;
        AnalysisStep(quads, _mm_load_ps(s), _mm_loadu_ps(s + 2), a + k, d + k);
    }
    // k = m - 2: x[n-4 .. n-1], then x[n-2], x[n-1], x[0], x[1].
    const __m128 p = _mm_load_ps(x + n - 4);
    const __m128 q = _mm_loadh_pi(_mm_movehl_ps(p, p), reinterpret_cast<const __m64*>(x));
    AnalysisStep(quads, p, q, a + k, d + k);
}

VENTHRA_SSE void D4SynthesizeSse(const float* a, const float* d, int32_t m, float* y) {
    const Quads quads = LoadQuads(kSynthesisQuads);
    _mm_store_ps(y, SynthesisStep(quads, a, d, a + m - 1, d + m - 1));
    for (int32_t j = 2; j < m; j += 2) {
        _mm_store_ps(y + 2 * j, SynthesisStep(quads, a + j, d + j, a + j - 1, d + j - 1));
    }
}

VENTHRA_SSE void D4AnalyzeLowShiftedSse(const float* x, int32_t n, float* destination) {
    const Quads quads = LoadQuads(kBroadcastQuads);
    const int32_t m = n / 2;
    for (int32_t k = 0; k <= m - 8; k += 4) {
        const float* s = x + 2 * k;
        const __m128 q1 = _mm_loadu_ps(s + 1);                              // x1 x2 x3 x4
        const __m128 q5 = _mm_loadu_ps(s + 5);                              // x5 x6 x7 x8
        const __m128 q3 = _mm_loadu_ps(s + 3);                              // x3 x4 x5 x6
        const __m128 q7 = _mm_loadu_ps(s + 7);                              // x7 x8 x9 x10
        const __m128 s1 = _mm_shuffle_ps(q1, q5, _MM_SHUFFLE(2, 0, 2, 0));  // x1 x3 x5 x7
        const __m128 s2 = _mm_shuffle_ps(q1, q5, _MM_SHUFFLE(3, 1, 3, 1));  // x2 x4 x6 x8
        const __m128 s3 = _mm_shuffle_ps(q3, q7, _MM_SHUFFLE(2, 0, 2, 0));  // x3 x5 x7 x9
        const __m128 s4 = _mm_shuffle_ps(q3, q7, _MM_SHUFFLE(3, 1, 3, 1));  // x4 x6 x8 x10
        _mm_storeu_ps(destination + k, Sum4(quads, s1, s2, s3, s4));
    }
    // The last four coefficients; the last two wrap.
    float* a = destination;
    a[m - 4] = D4ReferenceSum4(h0, x[n - 7], h1, x[n - 6], h2, x[n - 5], h3, x[n - 4]);
    a[m - 3] = D4ReferenceSum4(h0, x[n - 5], h1, x[n - 4], h2, x[n - 3], h3, x[n - 2]);
    a[m - 2] = D4ReferenceSum4(h0, x[n - 3], h1, x[n - 2], h2, x[n - 1], h3, x[0]);
    a[m - 1] = D4ReferenceSum4(h0, x[n - 1], h1, x[0], h2, x[1], h3, x[2]);
}

VENTHRA_SSE void D4SynthesizeLowShiftedSse(const float* a, int32_t m, float* y) {
    const __m128 even = _mm_loadu_ps(kSynthesisQuads[0]);  // h0 h1 h0 h1
    const __m128 odd = _mm_loadu_ps(kSynthesisQuads[1]);   // h2 h3 h2 h3
    y[1] = D4ReferenceSum2(h0, a[0], h2, a[m - 1]);
    y[2] = D4ReferenceSum2(h1, a[0], h3, a[m - 1]);
    for (int32_t j = 0; j <= m - 6; j += 2) {
        const __m128 pair = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a + j));
        const __m128 current = _mm_unpacklo_ps(pair, pair);  // a[j] a[j] a[j+1] a[j+1]
        const __m128 next =
            _mm_shuffle_ps(pair, _mm_load_ss(a + j + 2), _MM_SHUFFLE(0, 0, 1, 1));  // a[j+1] a[j+2]
        const __m128 sum = _mm_add_ps(_mm_mul_ps(current, odd), _mm_mul_ps(next, even));
        _mm_storeu_ps(y + 2 * j + 3, sum);
    }
    // y[2m-5 .. 2m-1], then y[0], which wraps.
    y[2 * m - 5] = D4ReferenceSum2(h0, a[m - 3], h2, a[m - 4]);
    y[2 * m - 4] = D4ReferenceSum2(h1, a[m - 3], h3, a[m - 4]);
    y[2 * m - 3] = D4ReferenceSum2(h0, a[m - 2], h2, a[m - 3]);
    y[2 * m - 2] = D4ReferenceSum2(h1, a[m - 2], h3, a[m - 3]);
    y[2 * m - 1] = D4ReferenceSum2(h0, a[m - 1], h2, a[m - 2]);
    y[0] = D4ReferenceSum2(h1, a[m - 1], h3, a[m - 2]);
}

}  // namespace venthra
