#include "venthra/luma_mapping.h"

#include <algorithm>

namespace venthra {

LumaScale MakeLumaScale(int bits, bool fullRange) {
    const int64_t unit = int64_t{1} << (bits - 8);
    if (fullRange) return LumaScale{bits, 0, (int64_t{1} << bits) - 1};
    return LumaScale{bits, 16 * unit, 219 * unit};
}

int32_t CodeToLuma(const LumaScale& scale, int64_t code) {
    return static_cast<int32_t>(
        FloorDivide((code - scale.black) * 8192 + scale.span, 2 * scale.span));
}

int32_t LumaToCode(const LumaScale& scale, int64_t luma) {
    const int64_t code = scale.black + FloorDivide(luma * 2 * scale.span + 4096, 8192);
    return static_cast<int32_t>(std::clamp<int64_t>(code, 0, (int64_t{1} << scale.bits) - 1));
}

int32_t InvertChroma(int bits, int32_t code) {
    const int32_t neutral = 128 << (bits - 8);
    return std::clamp(2 * neutral - code, 0, (1 << bits) - 1);
}

LumaTables MakeLumaTables(const LumaScale& scale) {
    LumaTables tables;
    tables.scale = scale;
    tables.toLuma.resize(size_t{1} << scale.bits);
    for (size_t code = 0; code < tables.toLuma.size(); ++code) {
        tables.toLuma[code] = static_cast<int16_t>(CodeToLuma(scale, static_cast<int64_t>(code)));
    }
    tables.toCode.resize(65536);
    for (int32_t word = 0; word < 65536; ++word) {
        tables.toCode[word] = static_cast<uint16_t>(LumaToCode(scale, static_cast<int16_t>(word)));
    }
    return tables;
}

}  // namespace venthra
