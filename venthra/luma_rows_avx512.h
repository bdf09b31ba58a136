// Rows of codes to the filter's scale and back, sixteen samples to a register with AVX-512 (the
// F subset alone), by the same arithmetic as the AVX2 forms. Compiled for AVX-512: call only
// where the processor and the operating system run it. Each function converts the longest
// multiple of sixteen samples not beyond `count` and returns how many that is; the caller
// finishes the rest.
#pragma once

#include <cstdint>

#include "venthra/luma_mapping.h"

namespace venthra {

int32_t CodesToLumaAvx512(const uint8_t* codes, int32_t count, const LumaArithmetic& arithmetic,
                          int16_t* luma);
int32_t CodesToLumaAvx512(const uint16_t* codes, int32_t count, const LumaArithmetic& arithmetic,
                          int16_t* luma);
int32_t LumaToCodesAvx512(const int16_t* luma, int32_t count, const LumaArithmetic& arithmetic,
                          uint8_t* codes);
int32_t LumaToCodesAvx512(const int16_t* luma, int32_t count, const LumaArithmetic& arithmetic,
                          uint16_t* codes);

}  // namespace venthra
