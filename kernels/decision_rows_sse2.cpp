// The decision's row kernels four samples an instruction, for x86-64 (where SSE2 is always
// there). SSE2 has no 32-bit absolute value, minimum, maximum or low product; they are made
// from what it has.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

#include "kernels/decision_lanes.h"
#include "kernels/decision_rows.h"

namespace venthra {
namespace {

struct I32x4 {
    __m128i v;
};

inline I32x4 operator+(I32x4 a, I32x4 b) {
    return {_mm_add_epi32(a.v, b.v)};
}
inline I32x4 operator-(I32x4 a, I32x4 b) {
    return {_mm_sub_epi32(a.v, b.v)};
}
// The low 32 bits of each product: lanes 0 and 2, then 1 and 3, as 64-bit products.
inline I32x4 operator*(I32x4 a, I32x4 b) {
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
    return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08))};
}
// Powers of two as shifts (the constants are known where this is inlined).
inline I32x4 operator*(int32_t k, I32x4 a) {
    if (k > 0 && (k & (k - 1)) == 0) return {_mm_slli_epi32(a.v, __builtin_ctz(k))};
    return a * I32x4{_mm_set1_epi32(k)};
}
inline I32x4 operator*(I32x4 a, int32_t k) {
    return k * a;
}
inline I32x4 operator>>(I32x4 a, int32_t bits) {
    return {_mm_srai_epi32(a.v, bits)};
}
inline I32x4 Abs(I32x4 a) {
    const __m128i sign = _mm_srai_epi32(a.v, 31);
    return {_mm_sub_epi32(_mm_xor_si128(a.v, sign), sign)};
}
inline I32x4 Select(__m128i where, I32x4 a, I32x4 b) {
    return {_mm_or_si128(_mm_and_si128(where, a.v), _mm_andnot_si128(where, b.v))};
}
inline I32x4 Max(I32x4 a, I32x4 b) {
    return Select(_mm_cmpgt_epi32(a.v, b.v), a, b);
}
inline I32x4 Min(I32x4 a, I32x4 b) {
    return Select(_mm_cmplt_epi32(a.v, b.v), a, b);
}

struct Sse2Lanes {
    static constexpr int32_t kLanes = 4;
    using V = I32x4;
    static V Splat(int32_t v) { return {_mm_set1_epi32(v)}; }
    static V Load(const int32_t* p) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    static V LoadLuma(const int16_t* p) {
        const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return {_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16)};
    }
    static V LoadShare(const uint8_t* p) {
        int32_t four;
        std::memcpy(&four, p, sizeof four);
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(four);
        return {_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)};
    }
    static void Store(int32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v.v); }
    // The low 16 bits of each lane, sign-extended first so that the saturating pack keeps them.
    static void StoreLuma(int16_t* p, V v) {
        const __m128i low = _mm_srai_epi32(_mm_slli_epi32(v.v, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(low, low));
    }
    // Lanes of 0 .. 64.
    static void StoreShare(uint8_t* p, V v) {
        const __m128i words = _mm_packs_epi32(v.v, v.v);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(p, &four, sizeof four);
    }
};

}  // namespace

const DecisionRowKernels kDecisionRowsSse2 = DecisionRowsOf<Sse2Lanes>();

}  // namespace venthra

#endif
