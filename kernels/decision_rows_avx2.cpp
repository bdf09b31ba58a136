// The decision's row kernels eight samples an instruction, with AVX2 (compiled with -mavx2,
// only this file).
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)
#include <immintrin.h>

#include "kernels/decision_lanes.h"
#include "kernels/decision_rows.h"

namespace venthra {
namespace {

struct I32x8 {
    __m256i v;
};

inline I32x8 operator+(I32x8 a, I32x8 b) {
    return {_mm256_add_epi32(a.v, b.v)};
}
inline I32x8 operator-(I32x8 a, I32x8 b) {
    return {_mm256_sub_epi32(a.v, b.v)};
}
inline I32x8 operator*(I32x8 a, I32x8 b) {
    return {_mm256_mullo_epi32(a.v, b.v)};
}
// Powers of two as shifts (the constants are known where this is inlined).
inline I32x8 operator*(int32_t k, I32x8 a) {
    if (k > 0 && (k & (k - 1)) == 0) return {_mm256_slli_epi32(a.v, __builtin_ctz(k))};
    return {_mm256_mullo_epi32(a.v, _mm256_set1_epi32(k))};
}
inline I32x8 operator*(I32x8 a, int32_t k) {
    return k * a;
}
inline I32x8 operator>>(I32x8 a, int32_t bits) {
    return {_mm256_srai_epi32(a.v, bits)};
}
inline I32x8 Abs(I32x8 a) {
    return {_mm256_abs_epi32(a.v)};
}
inline I32x8 Max(I32x8 a, I32x8 b) {
    return {_mm256_max_epi32(a.v, b.v)};
}
inline I32x8 Min(I32x8 a, I32x8 b) {
    return {_mm256_min_epi32(a.v, b.v)};
}

struct Avx2Lanes {
    static constexpr int32_t kLanes = 8;
    using V = I32x8;
    static V Splat(int32_t v) { return {_mm256_set1_epi32(v)}; }
    static V Load(const int32_t* p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    static V LoadLuma(const int16_t* p) {
        return {_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
    }
    static V LoadShare(const uint8_t* p) {
        return {_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))};
    }
    static void Store(int32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v.v); }
    // The low 16 bits of each lane: bytes 0, 1, 4, 5, 8, 9, 12, 13 of each half gathered into
    // its first eight bytes, and the two halves' put side by side.
    static void StoreLuma(int16_t* p, V v) {
        const __m256i low = _mm256_shuffle_epi8(
            v.v, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4,
                                  5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
        const __m256i joined = _mm256_permute4x64_epi64(low, 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
    }
    // Lanes of 0 .. 64.
    static void StoreShare(uint8_t* p, V v) {
        const __m256i words = _mm256_packs_epi32(v.v, v.v);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i joined =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), joined);
    }
};

}  // namespace

const DecisionRowKernels kDecisionRowsAvx2 = DecisionRowsOf<Avx2Lanes>();

}  // namespace venthra

#endif
