#include "venthra/luma_rows_avx512.h"

#include "kernels/avx512_intrinsics.h"

namespace venthra {
namespace {

constexpr int32_t kStep = 16;

// The constants of one row, set up once rather than in every step.
struct CodeConstants {
    __m512i mask, black, offset;
    __m128i shift;
    __m512 reciprocal;
};

CodeConstants CodeConstantsOf(const LumaArithmetic& arithmetic) {
    return CodeConstants{
        _mm512_set1_epi32(arithmetic.codeMask), _mm512_set1_epi32(arithmetic.black),
        _mm512_set1_epi32(arithmetic.inOffset), _mm_cvtsi32_si128(arithmetic.inShift),
        _mm512_set1_ps(1.0f / arithmetic.inDivisor)};
}

// Sixteen codes, widened, to sixteen luma values in 32-bit lanes: the AVX2 form's numerator,
// times the divisor's reciprocal rather than divided by it (a division of a register costs
// several times as much), the floor folded into the conversion's rounding mode. Why the product
// floors as the quotient does: the numerator is odd and the divisor even, so the exact quotient
// lies at least 1/divisor from any integer, and while the numerator stays below 2^23 the
// product's two roundings move it by less than that. The check against every table entry at
// start-up decides all the same; where it fails (12-bit full range, and wider), the AVX2 form's
// division or the tables serve.
__m512i LumaOfCodes(__m512i codes, const CodeConstants& c) {
    const __m512i fromBlack = _mm512_sub_epi32(_mm512_and_si512(codes, c.mask), c.black);
    const __m512i numerator = _mm512_add_epi32(_mm512_sll_epi32(fromBlack, c.shift), c.offset);
    const __m512 quotient = _mm512_mul_ps(_mm512_cvtepi32_ps(numerator), c.reciprocal);
    return _mm512_cvt_roundps_epi32(quotient, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

struct LumaConstants {
    __m512i low, high, twiceSpan, rounding, black, maxCode, zero;
};

LumaConstants LumaConstantsOf(const LumaArithmetic& arithmetic) {
    return LumaConstants{_mm512_set1_epi32(-8192),
                         _mm512_set1_epi32(12288),
                         _mm512_set1_epi32(arithmetic.twiceSpan),
                         _mm512_set1_epi32(4096),
                         _mm512_set1_epi32(arithmetic.black),
                         _mm512_set1_epi32(arithmetic.maxCode),
                         _mm512_setzero_si512()};
}

// Sixteen luma values to sixteen codes in 32-bit lanes, from 0 to maxCode, so that narrowing
// them keeps every value.
__m512i CodesOfLuma(const int16_t* luma, const LumaConstants& c) {
    const __m512i words =
        _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma)));
    // Beyond these bounds every luma gives 0 or maxCode; within them no product overflows.
    const __m512i bounded = _mm512_min_epi32(_mm512_max_epi32(words, c.low), c.high);
    const __m512i scaled = _mm512_mullo_epi32(bounded, c.twiceSpan);
    const __m512i steps = _mm512_srai_epi32(_mm512_add_epi32(scaled, c.rounding), 13);
    const __m512i codes = _mm512_add_epi32(steps, c.black);
    return _mm512_max_epi32(_mm512_min_epi32(codes, c.maxCode), c.zero);
}

}  // namespace

int32_t CodesToLumaAvx512(const uint8_t* codes, int32_t count, const LumaArithmetic& arithmetic,
                          int16_t* luma) {
    const CodeConstants constants = CodeConstantsOf(arithmetic);
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + x));
        const __m512i values = LumaOfCodes(_mm512_cvtepu8_epi32(bytes), constants);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), _mm512_cvtepi32_epi16(values));
    }
    return x;
}

int32_t CodesToLumaAvx512(const uint16_t* codes, int32_t count, const LumaArithmetic& arithmetic,
                          int16_t* luma) {
    const CodeConstants constants = CodeConstantsOf(arithmetic);
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + x));
        const __m512i values = LumaOfCodes(_mm512_cvtepu16_epi32(words), constants);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), _mm512_cvtepi32_epi16(values));
    }
    return x;
}

int32_t LumaToCodesAvx512(const int16_t* luma, int32_t count, const LumaArithmetic& arithmetic,
                          uint8_t* codes) {
    const LumaConstants constants = LumaConstantsOf(arithmetic);
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + x),
                         _mm512_cvtepi32_epi8(CodesOfLuma(luma + x, constants)));
    }
    return x;
}

int32_t LumaToCodesAvx512(const int16_t* luma, int32_t count, const LumaArithmetic& arithmetic,
                          uint16_t* codes) {
    const LumaConstants constants = LumaConstantsOf(arithmetic);
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + x),
                            _mm512_cvtepi32_epi16(CodesOfLuma(luma + x, constants)));
    }
    return x;
}

}  // namespace venthra
