// The arithmetic of one reference output, shared by the reference kernels and the scalar edges
// of the vector kernels.
#pragma once

#include <cstdint>

#include "kernels/kernels.h"

namespace venthra {

static_assert(__builtin_bit_cast(uint32_t, kH0) == 0x3EF746EAu);
static_assert(__builtin_bit_cast(uint32_t, kH1) == 0x3F5625EFu);
static_assert(__builtin_bit_cast(uint32_t, kH2) == 0x3E6585F8u);
static_assert(__builtin_bit_cast(uint32_t, kH3) == 0xBE0483EEu);

// c0*x0 + c1*x1 + c2*x2 + c3*x3 carried in double precision and rounded once to single. Defined
// out of line, in the reference kernels' file, so that every caller gets the rounding that file
// is compiled for (on 32-bit x87, a real double at every step).
float D4ReferenceSum4(float c0, float x0, float c1, float x1, float c2, float x2, float c3,
                      float x3);
float D4ReferenceSum2(float c0, float x0, float c1, float x1);

}  // namespace venthra
