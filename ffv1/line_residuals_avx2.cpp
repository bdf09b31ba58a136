/*
 * Computes the same contexts and residuals as the scalar form, 32 samples per step. Gradients are
 * taken as byte differences, where 8-bit wraparound gives the same value as the scalar form's &
 * 255, and are quantised to classes while still in bytes. Each 16-sample half then widens samples
 * and classes to 16 bits and forms the context and the median-predicted residual. It then mirrors
 * negative contexts as the scalar form does. Whole blocks of 32 are read and written past width,
 * and the room that kLinePad leaves around each line absorbs them.
 */
#include <immintrin.h>

#include <initializer_list>

#include "ffv1/line_residuals.h"

namespace ffv1 {
namespace {

// The gradient class of 32 differences at once, from their wrapped 8-bit values: one step per
// class boundary the magnitude reaches, signed like the difference.
__m256i QuantiseGradients(__m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i up = zero, down = zero;
    // cmpgt yields -1 where true, so subtracting it counts. As signed bytes, up gains 1 per bound
    // below d and down gains 1 per bound that -d exceeds. For example, d = 20 passes 0, 1, 4 and
    // 11, giving class 4, and the byte 128 (-128) gives -5.
    for (int bound : {0, 1, 4, 11, 34}) {
        up = _mm256_sub_epi8(up, _mm256_cmpgt_epi8(d, _mm256_set1_epi8(static_cast<char>(bound))));
        down = _mm256_sub_epi8(down,
                               _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-bound)), d));
    }
    return _mm256_sub_epi8(up, down);
}

// Zero-extends 16 sample bytes to 16-bit lanes, so the sums and differences below cannot wrap.
__m256i Widen(__m128i bytes) {
    return _mm256_cvtepu8_epi16(bytes);
}

// 16 samples: contexts and residuals, the residuals still 16 bits wide.
void SixteenSamples(const uint8_t* cur, const uint8_t* prev, __m128i q0, __m128i q1, __m128i q2,
                    __m256i* contexts, __m256i* residuals) {
    const __m256i l = Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur - 1)));
    const __m256i c = Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur)));
    const __m256i lt = Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev - 1)));
    const __m256i t = Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev)));
    // The classes are sign-extended to 16 bits, because the weighted sum reaches ±665, which is
    // beyond a byte.
    __m256i context = _mm256_add_epi16(
        _mm256_cvtepi8_epi16(q0),
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepi8_epi16(q1), _mm256_set1_epi16(11)),
                         _mm256_mullo_epi16(_mm256_cvtepi8_epi16(q2), _mm256_set1_epi16(121))));
    // l + t - lt can fall below 0 or above 255. In 16 bits it stays exact, as in the scalar form's
    // int.
    const __m256i gradient = _mm256_sub_epi16(_mm256_add_epi16(l, t), lt);
    // max(min(l, t), min(max(l, t), gradient)) is the median of the three: the gradient clamped
    // between l and t.
    const __m256i prediction = _mm256_max_epi16(_mm256_min_epi16(l, t),
                                                _mm256_min_epi16(_mm256_max_epi16(l, t), gradient));
    __m256i residual = _mm256_sub_epi16(c, prediction);
    // negative is all ones in lanes whose context is negative. The xor followed by the subtraction
    // then negates the residual in those lanes in two's complement and leaves the other lanes
    // unchanged.
    const __m256i negative = _mm256_cmpgt_epi16(_mm256_setzero_si256(), context);
    context = _mm256_abs_epi16(context);
    residual = _mm256_sub_epi16(_mm256_xor_si256(residual, negative), negative);
    *contexts = context;
    *residuals = _mm256_and_si256(residual, _mm256_set1_epi16(0xFF));
}

}  // namespace

void LineResidualsAvx2(const uint8_t* cur, const uint8_t* prev, int width, uint16_t* contexts,
                       int8_t* residuals) {
    // The last step still covers a whole block of 32. It reads up to cur[x + 31] and prev[x + 32],
    // and stores results past width that are never used.
    for (int x = 0; x < width; x += 32) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + x - 1));
        const __m256i lt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + x - 1));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + x));
        const __m256i rt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + x + 1));
        // Byte subtraction wraps modulo 256, which gives the same table index the scalar form
        // takes with & 255.
        const __m256i q0 = QuantiseGradients(_mm256_sub_epi8(l, lt));
        const __m256i q1 = QuantiseGradients(_mm256_sub_epi8(lt, t));
        const __m256i q2 = QuantiseGradients(_mm256_sub_epi8(t, rt));
        __m256i contextsLow, contextsHigh, residualsLow, residualsHigh;
        // The low 128-bit halves hold samples x..x+15 and the high halves hold x+16..x+31.
        SixteenSamples(cur + x, prev + x, _mm256_castsi256_si128(q0), _mm256_castsi256_si128(q1),
                       _mm256_castsi256_si128(q2), &contextsLow, &residualsLow);
        SixteenSamples(cur + x + 16, prev + x + 16, _mm256_extracti128_si256(q0, 1),
                       _mm256_extracti128_si256(q1, 1), _mm256_extracti128_si256(q2, 1),
                       &contextsHigh, &residualsHigh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(contexts + x), contextsLow);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(contexts + x + 16), contextsHigh);
        // Packing works per 128-bit half: put the quarters back in order.
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(residualsLow, residualsHigh), 0xD8);
        // The residuals were masked to 0..255, so packus's unsigned saturation never clips them.
        // The 0xD8 permute orders the 64-bit quarters 0, 2, 1, 3.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residuals + x), packed);
    }
}

}  // namespace ffv1
