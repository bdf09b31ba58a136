// The Daubechies-4 coefficients as constants, and the arithmetic of one reference output, shared
// by the reference kernels and the scalar edges of the vector kernels.
#pragma once

#include <cstdint>

namespace venthra {

// Literal values, so that the vector forms' coefficient tables are constant data with no
// start-up initialisation order to worry about.
inline constexpr float kD4H0 = 0x1.ee8dd4p-2f;   // (1 + sqrt 3) / (4 sqrt 2)
inline constexpr float kD4H1 = 0x1.ac4bdep-1f;   // (3 + sqrt 3) / (4 sqrt 2)
inline constexpr float kD4H2 = 0x1.cb0bf0p-3f;   // (3 - sqrt 3) / (4 sqrt 2)
inline constexpr float kD4H3 = -0x1.0907dcp-3f;  // (1 - sqrt 3) / (4 sqrt 2)

static_assert(__builtin_bit_cast(uint32_t, kD4H0) == 0x3EF746EAu);
static_assert(__builtin_bit_cast(uint32_t, kD4H1) == 0x3F5625EFu);
static_assert(__builtin_bit_cast(uint32_t, kD4H2) == 0x3E6585F8u);
static_assert(__builtin_bit_cast(uint32_t, kD4H3) == 0xBE0483EEu);

// c0*x0 + c1*x1 + c2*x2 + c3*x3 carried in double precision and rounded once to single. Defined
// out of line, in the reference kernels' file, so that every caller gets the rounding that file
// is compiled for (on 32-bit x87, a real double at every step).
float D4ReferenceSum4(float c0, float x0, float c1, float x1, float c2, float x2, float c3,
                      float x3);
float D4ReferenceSum2(float c0, float x0, float c1, float x1);

}  // namespace venthra
