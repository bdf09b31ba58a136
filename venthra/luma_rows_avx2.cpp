/*
 * Converts rows of Y codes to the filter's luma and back with AVX2, sixteen samples a step, by the
 * arithmetic in LumaArithmetic. Each entry point converts the longest multiple of sixteen not
 * beyond count and returns it; the caller finishes the rest. Code to luma widens the codes to
 * 32-bit lanes, forms the numerator in integers, divides in float and floors. Luma to code clamps
 * the words, multiplies and shifts in 32 bits, then narrows with saturation.
 */
#include "venthra/luma_rows_avx2.h"

#include <immintrin.h>

namespace venthra {
namespace {

// Sixteen samples fill one 256-bit register of int16 values.
constexpr int32_t kStep = 16;

// Eight codes, widened, to eight luma values in 32-bit lanes.
__m256i LumaOfCodes(__m256i codes, const LumaArithmetic& arithmetic) {
    // Masking drops bits above the depth, as the table's index mask does. At 8-bit limited range,
    // code 235 gives the numerator (219 << 13) + 219 = 1794267, below 2^24 and so exact in float;
    // divided by 438 this is 4096.5, which floors to 4096.
    const __m256i masked = _mm256_and_si256(codes, _mm256_set1_epi32(arithmetic.codeMask));
    const __m256i fromBlack = _mm256_sub_epi32(masked, _mm256_set1_epi32(arithmetic.black));
    const __m256i numerator =
        _mm256_add_epi32(_mm256_sll_epi32(fromBlack, _mm_cvtsi32_si128(arithmetic.inShift)),
                         _mm256_set1_epi32(arithmetic.inOffset));
    const __m256 quotient =
        _mm256_div_ps(_mm256_cvtepi32_ps(numerator), _mm256_set1_ps(arithmetic.inDivisor));
    return _mm256_cvtps_epi32(_mm256_round_ps(quotient, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// Sixteen 32-bit lanes (low eight, high eight) to sixteen int16 in order.
__m256i PackInOrder(__m256i low, __m256i high) {
    // packs_epi32 interleaves 64-bit groups of low and high within each 128-bit half; the permute
    // (groups 0, 2, 1, 3) puts the sixteen values back in order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
}

// Eight luma values, widened, to eight codes at most maxCode (still signed: the pack that
// follows takes negative ones to 0).
__m256i CodesOfLuma(__m256i luma, const LumaArithmetic& arithmetic) {
    // The arithmetic right shift floors for negative sums too, matching FloorDivide. Only the
    // upper bound is applied here.
    const __m256i scaled = _mm256_mullo_epi32(luma, _mm256_set1_epi32(arithmetic.twiceSpan));
    const __m256i steps = _mm256_srai_epi32(_mm256_add_epi32(scaled, _mm256_set1_epi32(4096)), 13);
    const __m256i codes = _mm256_add_epi32(steps, _mm256_set1_epi32(arithmetic.black));
    return _mm256_min_epi32(codes, _mm256_set1_epi32(arithmetic.maxCode));
}

// Sixteen luma values to sixteen codes in 16-bit lanes, in order.
__m256i CodesOfLumaWords(const int16_t* luma, const LumaArithmetic& arithmetic) {
    // Beyond these bounds every luma gives 0 or maxCode; within them no product overflows.
    const __m256i words = _mm256_min_epi16(
        _mm256_max_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma)),
                         _mm256_set1_epi16(-8192)),
        _mm256_set1_epi16(12288));
    const __m256i low =
        CodesOfLuma(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(words)), arithmetic);
    const __m256i high =
        CodesOfLuma(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(words, 1)), arithmetic);
    // Unsigned saturation takes negative codes to 0. The permute undoes the pack's per-half
    // interleave, as in PackInOrder.
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
}

}  // namespace

int32_t CodesToLumaAvx2(const uint8_t* codes, int32_t count, const LumaArithmetic& arithmetic,
                        int16_t* luma) {
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        // The low eight bytes widen first; shifting the register right by eight bytes brings the
        // high eight down to be widened.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + x));
        const __m256i low = LumaOfCodes(_mm256_cvtepu8_epi32(bytes), arithmetic);
        const __m256i high =
            LumaOfCodes(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)), arithmetic);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), PackInOrder(low, high));
    }
    return x;
}

int32_t CodesToLumaAvx2(const uint16_t* codes, int32_t count, const LumaArithmetic& arithmetic,
                        int16_t* luma) {
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + x));
        const __m256i low =
            LumaOfCodes(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(words)), arithmetic);
        const __m256i high =
            LumaOfCodes(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(words, 1)), arithmetic);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), PackInOrder(low, high));
    }
    return x;
}

int32_t LumaToCodesAvx2(const int16_t* luma, int32_t count, const LumaArithmetic& arithmetic,
                        uint8_t* codes) {
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const __m256i words = CodesOfLumaWords(luma + x, arithmetic);
        // The byte pack saturates to 0..255, the whole 8-bit code range.
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + x), bytes);
    }
    return x;
}

int32_t LumaToCodesAvx2(const int16_t* luma, int32_t count, const LumaArithmetic& arithmetic,
                        uint16_t* codes) {
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + x),
                            CodesOfLumaWords(luma + x, arithmetic));
    }
    return x;
}

}  // namespace venthra
