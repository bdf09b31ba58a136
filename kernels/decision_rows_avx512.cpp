// The decision's row kernels sixteen samples an instruction, with AVX-512F (compiled with
// -mavx512f, only this file).
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include "kernels/avx512_intrinsics.h"
#include "kernels/decision_lanes.h"
#include "kernels/decision_rows.h"

namespace venthra {
namespace {

// Sixteen signed 32-bit lanes in one 512-bit register; the free operators below give it the
// arithmetic that the lane kernels apply to each lane.
struct I32x16 {
    __m512i v;
};

inline I32x16 operator+(I32x16 a, I32x16 b) {
    return {_mm512_add_epi32(a.v, b.v)};
}
inline I32x16 operator-(I32x16 a, I32x16 b) {
    return {_mm512_sub_epi32(a.v, b.v)};
}
inline I32x16 operator*(I32x16 a, I32x16 b) {
    return {_mm512_mullo_epi32(a.v, b.v)};
}
// Powers of two as shifts (the constants are known where this is inlined).
inline I32x16 operator*(int32_t k, I32x16 a) {
    // A positive power of two becomes a left shift: k = 4 passes 4 & 3 == 0 and shifts by ctz(4) =
    // 2, while k = 3 or k <= 0 takes the low-32-bit product, which matches the shift bit for bit.
    if (k > 0 && (k & (k - 1)) == 0) return {_mm512_slli_epi32(a.v, __builtin_ctz(k))};
    return {_mm512_mullo_epi32(a.v, _mm512_set1_epi32(k))};
}
inline I32x16 operator*(I32x16 a, int32_t k) {
    return k * a;
}
// An arithmetic shift that keeps the sign and rounds toward minus infinity: -5 >> 1 gives -3.
inline I32x16 operator>>(I32x16 a, int32_t bits) {
    return {_mm512_srai_epi32(a.v, bits)};
}
inline I32x16 Abs(I32x16 a) {
    return {_mm512_abs_epi32(a.v)};
}
inline I32x16 Max(I32x16 a, I32x16 b) {
    return {_mm512_max_epi32(a.v, b.v)};
}
inline I32x16 Min(I32x16 a, I32x16 b) {
    return {_mm512_min_epi32(a.v, b.v)};
}

struct Avx512Lanes {
    static constexpr int32_t kLanes = 16;
    using V = I32x16;
    static V Splat(int32_t v) { return {_mm512_set1_epi32(v)}; }
    static V Load(const int32_t* p) { return {_mm512_loadu_si512(p)}; }
    static V LoadLuma(const int16_t* p) {
        return {_mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))};
    }
    static V LoadShare(const uint8_t* p) {
        return {_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
    }
    static void Store(int32_t* p, V v) { _mm512_storeu_si512(p, v.v); }
    // The conversion truncates rather than saturates, so a lane of 70000 stores 70000 - 65536 =
    // 4464, its low 16 bits.
    static void StoreLuma(int16_t* p, V v) {  // the low 16 bits of each lane
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(v.v));
    }
    static void StoreShare(uint8_t* p, V v) {
        // Each lane is truncated to its low byte, which keeps shares of 0 .. 64 unchanged.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(v.v));
    }
};

}  // namespace

const DecisionRowKernels kDecisionRowsAvx512 = DecisionRowsOf<Avx512Lanes>();

}  // namespace venthra

#endif
