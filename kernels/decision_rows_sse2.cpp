// The decision's row filters four samples a step, for x86-64 (where SSE2 is always there); the
// last samples of a row that fill no whole step go through the reference forms.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "kernels/decision_rows.h"

namespace venthra {
namespace {

inline __m128i Load(const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(int32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// SSE2 has no 32-bit minimum and maximum.
inline __m128i Clamp(__m128i v, __m128i low, __m128i high) {
    const __m128i below = _mm_cmplt_epi32(v, low);
    v = _mm_or_si128(_mm_and_si128(below, low), _mm_andnot_si128(below, v));
    const __m128i above = _mm_cmpgt_epi32(v, high);
    return _mm_or_si128(_mm_and_si128(above, high), _mm_andnot_si128(above, v));
}

}  // namespace

void LowPassRowSse2(const int32_t* row, int32_t width, int32_t* out) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const int32_t* p = row + x;
        const __m128i ones = _mm_add_epi32(Load(p - 3), Load(p + 2));
        const __m128i twos = _mm_add_epi32(Load(p - 2), Load(p + 1));
        const __m128i threes = _mm_add_epi32(Load(p - 1), Load(p));
        const __m128i doubled = _mm_slli_epi32(_mm_add_epi32(twos, threes), 1);
        Store(out + x, _mm_add_epi32(_mm_add_epi32(ones, doubled), threes));
    }
    LowPassRowReference(row + x, width - x, out + x);
}

void SquareRowSumSse2(const int32_t* row, int32_t width, int32_t* out) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const int32_t* p = row + x;
        const __m128i a = _mm_add_epi32(_mm_add_epi32(Load(p - 4), Load(p - 3)), Load(p - 2));
        const __m128i b = _mm_add_epi32(_mm_add_epi32(Load(p - 1), Load(p)), Load(p + 1));
        const __m128i c = _mm_add_epi32(_mm_add_epi32(Load(p + 2), Load(p + 3)), Load(p + 4));
        Store(out + x, _mm_add_epi32(_mm_add_epi32(a, b), c));
    }
    SquareRowSumReference(row + x, width - x, out + x);
}

void ShareFromScoreSse2(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken) {
    const __m128i start = _mm_set1_epi32(ramp.start);
    const __m128i zero = _mm_setzero_si128();
    const __m128i units = _mm_set1_epi32(int32_t{1} << ramp.shift);
    const __m128i half = _mm_set1_epi32(int32_t{1} << (ramp.shift - 7));
    const __m128i shift = _mm_cvtsi32_si128(ramp.shift - 6);
    const auto share = [&](const int32_t* p) {
        const __m128i clamped = Clamp(_mm_sub_epi32(Load(p), start), zero, units);
        return _mm_sra_epi32(_mm_add_epi32(clamped, half), shift);
    };
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i low = _mm_packs_epi32(share(score + x), share(score + x + 4));
        const __m128i high = _mm_packs_epi32(share(score + x + 8), share(score + x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(taken + x), _mm_packus_epi16(low, high));
    }
    ShareFromScoreReference(score + x, count - x, ramp, taken + x);
}

const DecisionRowKernels kDecisionRowsSse2 = {
    LowPassRowSse2,
    SquareRowSumSse2,
    ShareFromScoreSse2,
};

}  // namespace venthra

#endif
