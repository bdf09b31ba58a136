// The filter's luma scale. The filter thinks in the editor's 12-bit-ish scale where black
// is 0 and white 4096; video files store Y codes with a black level and a span that depend on
// bit depth and range. Both directions round half up so untouched pixels come back bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace venthra {

struct LumaScale {
    int bits;
    int64_t black;  // B
    int64_t span;   // R
};

LumaScale MakeLumaScale(int bits, bool fullRange);

// luma = floor(((Y - B) * 8192 + R) / (2R))
int32_t CodeToLuma(const LumaScale& scale, int64_t code);
// Y = clamp(B + floor((luma * 2R + 4096) / 8192), 0, 2^bits - 1)
int32_t LumaToCode(const LumaScale& scale, int64_t luma);

// Range display's chroma inversion about the neutral value N = 128 x 2^(bits-8).
int32_t InvertChroma(int bits, int32_t code);

// Both directions as vector arithmetic. Code to luma:
// floor((((code & codeMask) - black) * 2^inShift + inOffset) / inDivisor), the formula with
// numerator and denominator divided by their common power of two, numerator and quotient in
// float: exact only where the numerator fits float's mantissa and the quotient's rounding cannot
// cross an integer, so it is used only for scales where it gave every table entry. Luma to code:
// clamp(black + ((clamp(luma, -8192, 12288) * twiceSpan + 4096) >> 13), 0, maxCode) in 32-bit
// integers, the formula itself: beyond those bounds every luma gives 0 or maxCode.
struct LumaArithmetic {
    int32_t codeMask = 0;
    int32_t black = 0;
    int32_t inShift = 0;
    int32_t inOffset = 0;
    float inDivisor = 1;
    int32_t twiceSpan = 0;
    int32_t maxCode = 0;
};

LumaArithmetic MakeLumaArithmetic(const LumaScale& scale);

// Which direction runs as vector arithmetic on this processor, and whether in the AVX-512 form
// rather than the AVX2 one; the tables serve the others.
struct LumaVectorForms {
    LumaArithmetic arithmetic;
    bool codesToLuma = false;
    bool lumaToCodes = false;
    bool codesToLumaAvx512 = false;
    bool lumaToCodesAvx512 = false;
};

// Lookup tables of both directions; the inverse one is indexed by the 16-bit luma word.
struct LumaTables {
    LumaScale scale;
    std::vector<int16_t> toLuma;   // 2^bits entries
    std::vector<uint16_t> toCode;  // 65536 entries, index uint16_t(luma)
    LumaVectorForms vector;
};

// With allowVector false, or where the processor lacks the vector forms, every conversion
// goes through the tables.
LumaTables MakeLumaTables(const LumaScale& scale, bool allowVector = true);

// Whole rows through the tables or the vector forms, with the same results either way.
void CodesToLumaRow(const LumaTables& tables, const uint8_t* codes, int32_t count, int16_t* luma);
void CodesToLumaRow(const LumaTables& tables, const uint16_t* codes, int32_t count, int16_t* luma);
void LumaToCodesRow(const LumaTables& tables, const int16_t* luma, int32_t count, uint8_t* codes);
void LumaToCodesRow(const LumaTables& tables, const int16_t* luma, int32_t count, uint16_t* codes);

// Floor division toward minus infinity (C++ division truncates toward zero).
inline int64_t FloorDivide(int64_t numerator, int64_t denominator) {
    const int64_t quotient = numerator / denominator;
    return (numerator % denominator != 0 && ((numerator < 0) != (denominator < 0))) ? quotient - 1
                                                                                    : quotient;
}

}  // namespace venthra
