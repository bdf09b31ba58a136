// Dot-pattern suppression, SSE form: four coefficients per step, every test a lane mask, no
// branches. SSE1 only (no integer SSE2 operations), since it runs on the first SSE processors.
#include <xmmintrin.h>

#include <cstdint>

#include "kernels/kernels.h"

namespace venthra {
namespace {

alignas(16) const uint32_t kAbsMaskBits[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};

struct Constants {
    __m128 t1, t2, t3;  // thresholds at distances 4, 2 and 1
    __m128 absMask;
    __m128 one;
    __m128 zero;
};

// Lanes where |neighbour - x| < threshold.
__attribute__((target("sse"), always_inline)) inline __m128 Close(__m128 x, __m128 neighbour,
                                                                  __m128 threshold,
                                                                  const Constants& c) {
    return _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(neighbour, x), c.absMask), threshold);
}

// The sign bit of x ^ neighbour, turned into +1.0 (signs equal) or -1.0 (signs differ) so that
// a compare makes a lane mask. Zeros count by their sign bit: +0.0 is positive, -0.0 negative.
__attribute__((target("sse"), always_inline)) inline __m128 SignProduct(__m128 x, __m128 neighbour,
                                                                        const Constants& c) {
    const __m128 signBit = _mm_andnot_ps(c.absMask, _mm_xor_ps(x, neighbour));
    return _mm_or_ps(signBit, c.one);
}

__attribute__((target("sse"), always_inline)) inline __m128 PatternMask(__m128 x, __m128 y1,
                                                                        __m128 y2, __m128 y3,
                                                                        __m128 y4,
                                                                        const Constants& c) {
    __m128 mask = _mm_cmpgt_ps(SignProduct(x, y4, c), c.zero);
    mask = _mm_and_ps(mask, Close(x, y4, c.t1, c));
    mask = _mm_and_ps(mask, _mm_cmpgt_ps(SignProduct(x, y2, c), c.zero));
    mask = _mm_and_ps(mask, Close(x, y2, c.t2, c));
    mask = _mm_and_ps(mask, _mm_cmplt_ps(SignProduct(x, y1, c), c.zero));
    mask = _mm_and_ps(mask, Close(x, y1, c.t3, c));
    return _mm_and_ps(mask, _mm_cmplt_ps(SignProduct(x, y3, c), c.zero));
}

}  // namespace

__attribute__((target("sse"))) void SuppressDotPatternSse(int32_t n, float* line, float t1,
                                                          float t2, float t3,
                                                          const SuppressScratch& scratch) {
    float* vectors = scratch.thresholdVectors;
    _mm_store_ps(vectors + kThresholdVector0, _mm_set1_ps(t1));
    _mm_store_ps(vectors + kThresholdVector1, _mm_set1_ps(t2));
    _mm_store_ps(vectors + kThresholdVector2, _mm_set1_ps(t3));
    Constants c;
    c.t1 = _mm_load_ps(vectors + kThresholdVector0);
    c.t2 = _mm_load_ps(vectors + kThresholdVector1);
    c.t3 = _mm_load_ps(vectors + kThresholdVector2);
    c.absMask = _mm_load_ps(reinterpret_cast<const float*>(kAbsMaskBits));
    c.one = _mm_set1_ps(1.0f);
    c.zero = _mm_setzero_ps();

    float* d = line + n;
    float* work = scratch.lineWork;
    const int32_t groups = (n - 4) / 4;

    // Forward: copy and zero in one store.
    for (int32_t g = 0; g < groups; ++g) {
        const float* at = d + 4 * g;
        const __m128 x = _mm_load_ps(at);
        const __m128 mask = PatternMask(x, _mm_loadu_ps(at + 1), _mm_loadu_ps(at + 2),
                                        _mm_loadu_ps(at + 3), _mm_load_ps(at + 4), c);
        _mm_store_ps(work + 4 * g, _mm_andnot_ps(mask, x));
    }
    _mm_store_ps(work + n - 4, _mm_load_ps(d + n - 4));

    // Backward: lanes 4g+4 .. 4g+7 looking down.
    for (int32_t g = 0; g < groups; ++g) {
        const float* at = d + 4 * g + 4;
        const __m128 x = _mm_load_ps(at);
        const __m128 mask = PatternMask(x, _mm_loadu_ps(at - 1), _mm_loadu_ps(at - 2),
                                        _mm_loadu_ps(at - 3), _mm_load_ps(at - 4), c);
        float* out = work + 4 * g + 4;
        _mm_store_ps(out, _mm_andnot_ps(mask, _mm_load_ps(out)));
    }

    // Copy-back in 128-byte blocks that bypass the cache; the fence orders the streaming
    // stores before whatever reads the band next.
    for (int32_t block = 0; block < n; block += 32) {
        const float* from = work + block;
        float* to = d + block;
        const __m128 v0 = _mm_load_ps(from), v1 = _mm_load_ps(from + 4);
        const __m128 v2 = _mm_load_ps(from + 8), v3 = _mm_load_ps(from + 12);
        const __m128 v4 = _mm_load_ps(from + 16), v5 = _mm_load_ps(from + 20);
        const __m128 v6 = _mm_load_ps(from + 24), v7 = _mm_load_ps(from + 28);
        _mm_stream_ps(to, v0);
        _mm_stream_ps(to + 4, v1);
        _mm_stream_ps(to + 8, v2);
        _mm_stream_ps(to + 12, v3);
        _mm_stream_ps(to + 16, v4);
        _mm_stream_ps(to + 20, v5);
        _mm_stream_ps(to + 24, v6);
        _mm_stream_ps(to + 28, v7);
    }
    _mm_sfence();
}

}  // namespace venthra
