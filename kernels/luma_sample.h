// How a filtered sample becomes luma again: truncation toward zero, then the low 16 bits of
// that integer, with no clamping to the nominal luma range.
#pragma once

#include <cmath>
#include <cstdint>

namespace venthra {

// A float to int conversion out of the integer's range is undefined in C++, so the truncation
// goes through int64 behind a range guard. Floats of magnitude 2^39 and more are whole
// multiples of 2^16, so everything the guard turns away (and NaN) has low 16 bits of zero;
// luma lines never get anywhere near that, but the answer stays well defined.
inline int16_t LumaFromSample(float sample) {
    constexpr float kInt64Limit = 9223372036854775808.0f;  // 2^63
    if (!(std::fabs(sample) < kInt64Limit)) return 0;
    const auto whole = static_cast<int64_t>(sample);  // truncates toward zero
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole)));
}

}  // namespace venthra
