// The decision's row filters sixteen samples a step, with AVX-512F (compiled with -mavx512f,
// only this file); the last step of a row loads and stores under a mask, so no sample past the
// padding is read and none past the row written.
#include "kernels/batch_kernel_set.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

// GCC 12's AVX-512 header makes its "undefined" vectors by initialising a variable with itself,
// which its own uninitialised-use warnings then report at every inlined conversion and cast.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "kernels/decision_rows.h"

namespace venthra {
namespace {

// The lanes of the step at x: all sixteen, or those of the row's last samples.
inline __mmask16 Lanes(int32_t x, int32_t width) {
    const int32_t left = width - x;
    return left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1);
}

inline __m512i Load(__mmask16 lanes, const int32_t* p) {
    return _mm512_maskz_loadu_epi32(lanes, p);
}

}  // namespace

void LowPassRowAvx512(const int32_t* row, int32_t width, int32_t* out) {
    for (int32_t x = 0; x < width; x += 16) {
        const __mmask16 m = Lanes(x, width);
        const int32_t* p = row + x;
        const __m512i ones = _mm512_add_epi32(Load(m, p - 3), Load(m, p + 2));
        const __m512i twos = _mm512_add_epi32(Load(m, p - 2), Load(m, p + 1));
        const __m512i threes = _mm512_add_epi32(Load(m, p - 1), Load(m, p));
        const __m512i doubled = _mm512_slli_epi32(_mm512_add_epi32(twos, threes), 1);
        _mm512_mask_storeu_epi32(out + x, m,
                                 _mm512_add_epi32(_mm512_add_epi32(ones, doubled), threes));
    }
}

void SquareRowSumAvx512(const int32_t* row, int32_t width, int32_t* out) {
    for (int32_t x = 0; x < width; x += 16) {
        const __mmask16 m = Lanes(x, width);
        const int32_t* p = row + x;
        const __m512i a =
            _mm512_add_epi32(_mm512_add_epi32(Load(m, p - 4), Load(m, p - 3)), Load(m, p - 2));
        const __m512i b =
            _mm512_add_epi32(_mm512_add_epi32(Load(m, p - 1), Load(m, p)), Load(m, p + 1));
        const __m512i c =
            _mm512_add_epi32(_mm512_add_epi32(Load(m, p + 2), Load(m, p + 3)), Load(m, p + 4));
        _mm512_mask_storeu_epi32(out + x, m, _mm512_add_epi32(_mm512_add_epi32(a, b), c));
    }
}

void ShareFromScoreAvx512(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken) {
    const __m512i start = _mm512_set1_epi32(ramp.start);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i units = _mm512_set1_epi32(int32_t{1} << ramp.shift);
    const __m512i half = _mm512_set1_epi32(int32_t{1} << (ramp.shift - 7));
    const __m128i shift = _mm_cvtsi32_si128(ramp.shift - 6);
    for (int32_t x = 0; x < count; x += 16) {
        const __mmask16 m = Lanes(x, count);
        const __m512i v = _mm512_sub_epi32(Load(m, score + x), start);
        const __m512i clamped = _mm512_min_epi32(_mm512_max_epi32(v, zero), units);
        const __m512i shares = _mm512_sra_epi32(_mm512_add_epi32(clamped, half), shift);
        _mm512_mask_cvtepi32_storeu_epi8(taken + x, m, shares);
    }
}

const DecisionRowKernels kDecisionRowsAvx512 = {
    LowPassRowAvx512,
    SquareRowSumAvx512,
    ShareFromScoreAvx512,
};

}  // namespace venthra

#endif
