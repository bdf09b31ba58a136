// The coefficient sums that let the vector forms of the temporal per-pixel stages form the
// stages' exact sums with fewer products.
#pragma once

#include <cstdint>

#include "kernels/kernels.h"

namespace venthra {

// The coefficients are floats whose bits all lie at or above 2^-26 and below 1, so sums of a
// few of them are exact in double, and so is each product of such a sum with a 16-bit luma
// value (under 2^45 units of 2^-26) and each sum of three such products. Wherever a stage sums
// products of the coefficients with luma, collecting the terms of the same luma value therefore
// changes nothing but the number of operations: the sum is exact either way and rounds to float
// once. No sum below can be -0: each has a term with a positive coefficient whose luma, when
// zero, is +0, so an exact zero is +0 as in the one-term-at-a-time form.
struct TemporalSums {
    // Detail: h3 p - h2 p + h1 c - h0 n.
    double detailP = static_cast<double>(kH3) - static_cast<double>(kH2);
    double detailC = kH1;
    double detailN = -static_cast<double>(kH0);
    // Smooth coefficient 1: h0 p + h1 p + h2 c + h3 n.
    double smooth1P = static_cast<double>(kH0) + static_cast<double>(kH1);
    double smooth1C = kH2;
    double smooth1N = kH3;
    // Smooth coefficient 2: h0 c + h1 n + h2 n + h3 n.
    double smooth2C = kH0;
    double smooth2N =
        static_cast<double>(kH1) + static_cast<double>(kH2) + static_cast<double>(kH3);
    // Detail coefficient 2: h3 c - h2 n + h1 n - h0 n.
    double detail2C = kH3;
    double detail2N =
        static_cast<double>(kH1) - static_cast<double>(kH2) - static_cast<double>(kH0);
};
inline constexpr TemporalSums kTemporalSums{};

constexpr bool WholeUnitsOf2ToMinus26(float coefficient) {
    const double units = static_cast<double>(coefficient) * 67108864.0;  // exact: a power of 2
    return units == static_cast<double>(static_cast<int64_t>(units));
}
static_assert(WholeUnitsOf2ToMinus26(kH0) && WholeUnitsOf2ToMinus26(kH1) &&
              WholeUnitsOf2ToMinus26(kH2) && WholeUnitsOf2ToMinus26(kH3));

}  // namespace venthra
