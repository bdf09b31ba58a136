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

// Lookup tables of both directions; the inverse one is indexed by the 16-bit luma word.
struct LumaTables {
    LumaScale scale;
    std::vector<int16_t> toLuma;   // 2^bits entries
    std::vector<uint16_t> toCode;  // 65536 entries, index uint16_t(luma)
};

LumaTables MakeLumaTables(const LumaScale& scale);

// Floor division toward minus infinity (C++ division truncates toward zero).
inline int64_t FloorDivide(int64_t numerator, int64_t denominator) {
    const int64_t quotient = numerator / denominator;
    return (numerator % denominator != 0 && ((numerator < 0) != (denominator < 0))) ? quotient - 1
                                                                                    : quotient;
}

}  // namespace venthra
