// Pieces shared by the wide per-pixel temporal files: luma loads and stores for the two layouts
// the hosts hand over (planes, and luma, chroma, chroma records). Included only by files
// compiled for AVX2 or AVX-512; internal linkage throughout.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_set.h"

namespace venthra {
namespace {

// Which form of the loops the steps of a call allow: 1 (planes), 3 (records), 0 (any other).
inline int StepKind(LumaRun previous, ptrdiff_t currentStep, LumaRun next) {
    if (previous.step == currentStep && next.step == currentStep) {
        if (currentStep == 1) return 1;
        if (currentStep == 3) return 3;
    }
    return 0;
}

// Byte selectors for luma values of records three elements apart: each value lands in the high
// half of its 32-bit lane (zero below), so that an arithmetic shift right by 16 extends its
// sign. -1 selects zero.
#define VENTHRA_HIGH_WORD(b) -1, -1, (b), (b) + 1
#define VENTHRA_NO_WORD -1, -1, -1, -1

// Luma x .. x+7 of records three elements apart, from the 44 bytes that hold them (nothing past
// the last value is read): bytes 0..31 give values 0..2 (low half) and 4 (high half), bytes
// 12..43 value 3 (low) and 5..7 (high).
inline __m256i LumaOfRecords8(const int16_t* first) {
    const __m256i front = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 6));
    const __m256i fromFront = _mm256_shuffle_epi8(
        front, _mm256_setr_epi8(VENTHRA_HIGH_WORD(0), VENTHRA_HIGH_WORD(6), VENTHRA_HIGH_WORD(12),
                                VENTHRA_NO_WORD, VENTHRA_HIGH_WORD(8), VENTHRA_NO_WORD,
                                VENTHRA_NO_WORD, VENTHRA_NO_WORD));
    const __m256i fromBack = _mm256_shuffle_epi8(
        back, _mm256_setr_epi8(VENTHRA_NO_WORD, VENTHRA_NO_WORD, VENTHRA_NO_WORD,
                               VENTHRA_HIGH_WORD(6), VENTHRA_NO_WORD, VENTHRA_HIGH_WORD(2),
                               VENTHRA_HIGH_WORD(8), VENTHRA_HIGH_WORD(14)));
    return _mm256_srai_epi32(_mm256_or_si256(fromFront, fromBack), 16);
}

#undef VENTHRA_HIGH_WORD
#undef VENTHRA_NO_WORD

// Luma x .. x+7 of a run as 32-bit integers.
inline __m256i LumaInt8(const int16_t* first, ptrdiff_t step, int32_t x) {
    const int16_t* at = first + x * step;
    if (step == 1) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    }
    if (step == 3) return LumaOfRecords8(at);
    return _mm256_setr_epi32(at[0], at[step], at[2 * step], at[3 * step], at[4 * step],
                             at[5 * step], at[6 * step], at[7 * step]);
}

// Words 0 .. 3 of `words` to luma x .. x+3 of a run, and nothing else.
inline void StoreLuma4(__m128i words, int16_t* first, ptrdiff_t step, int32_t x) {
    int16_t* at = first + x * step;
    if (step == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), words);
        return;
    }
    at[0] = static_cast<int16_t>(_mm_extract_epi16(words, 0));
    at[step] = static_cast<int16_t>(_mm_extract_epi16(words, 1));
    at[2 * step] = static_cast<int16_t>(_mm_extract_epi16(words, 2));
    at[3 * step] = static_cast<int16_t>(_mm_extract_epi16(words, 3));
}

// Words 0 .. 7 of `words` to luma x .. x+7 of a run, and nothing else.
inline void StoreLuma8(__m128i words, int16_t* first, ptrdiff_t step, int32_t x) {
    if (step == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + x), words);
        return;
    }
    StoreLuma4(words, first, step, x);
    StoreLuma4(_mm_unpackhi_epi64(words, words), first, step, x + 4);
}

}  // namespace
}  // namespace venthra
