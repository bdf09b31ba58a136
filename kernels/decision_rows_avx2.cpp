// The decision's row filters eight samples a step, with AVX2 (compiled with -mavx2, only this
// file); the last samples of a row that fill no whole step go through the reference forms.
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)
#include <immintrin.h>

#include "kernels/decision_rows.h"

namespace venthra {
namespace {

inline __m256i Load(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Store(int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace

void LowPassRowAvx2(const int32_t* row, int32_t width, int32_t* out) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const int32_t* p = row + x;
        const __m256i ones = _mm256_add_epi32(Load(p - 3), Load(p + 2));
        const __m256i twos = _mm256_add_epi32(Load(p - 2), Load(p + 1));
        const __m256i threes = _mm256_add_epi32(Load(p - 1), Load(p));
        const __m256i doubled = _mm256_slli_epi32(_mm256_add_epi32(twos, threes), 1);
        Store(out + x, _mm256_add_epi32(_mm256_add_epi32(ones, doubled), threes));
    }
    LowPassRowReference(row + x, width - x, out + x);
}

void SquareRowSumAvx2(const int32_t* row, int32_t width, int32_t* out) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const int32_t* p = row + x;
        const __m256i a = _mm256_add_epi32(_mm256_add_epi32(Load(p - 4), Load(p - 3)), Load(p - 2));
        const __m256i b = _mm256_add_epi32(_mm256_add_epi32(Load(p - 1), Load(p)), Load(p + 1));
        const __m256i c = _mm256_add_epi32(_mm256_add_epi32(Load(p + 2), Load(p + 3)), Load(p + 4));
        Store(out + x, _mm256_add_epi32(_mm256_add_epi32(a, b), c));
    }
    SquareRowSumReference(row + x, width - x, out + x);
}

void ShareFromScoreAvx2(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken) {
    const __m256i start = _mm256_set1_epi32(ramp.start);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i units = _mm256_set1_epi32(int32_t{1} << ramp.shift);
    const __m256i half = _mm256_set1_epi32(int32_t{1} << (ramp.shift - 7));
    const __m128i shift = _mm_cvtsi32_si128(ramp.shift - 6);
    const auto share = [&](const int32_t* p) {
        const __m256i v = _mm256_sub_epi32(Load(p), start);
        const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(v, zero), units);
        return _mm256_sra_epi32(_mm256_add_epi32(clamped, half), shift);
    };
    // The packs work within each 128-bit half: the dwords of the result come out in the order
    // 0 4 1 5 2 6 3 7 of the four shares' halves, which the permute puts back.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i low = _mm256_packs_epi32(share(score + x), share(score + x + 8));
        const __m256i high = _mm256_packs_epi32(share(score + x + 16), share(score + x + 24));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(taken + x), bytes);
    }
    ShareFromScoreReference(score + x, count - x, ramp, taken + x);
}

const DecisionRowKernels kDecisionRowsAvx2 = {
    LowPassRowAvx2,
    SquareRowSumAvx2,
    ShareFromScoreAvx2,
};

}  // namespace venthra

#endif
