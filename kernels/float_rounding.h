// A double rounded to float precision (24 significant bits, to nearest, ties to even) without
// leaving double: Veltkamp's split by 2^29 + 1. Where a value must round to float and go on in
// double, this takes three plain additions and products instead of two conversions, which on
// the wide vector units cost two operations each.
//
// Equal to (double)(float)x for x = +-0 and every double with 2^-126 <= |x| < 2^127, the range
// where the float is normal and the split cannot overflow (the temporal stages round exact sums
// of coefficients times luma, all 0 or between 2^-26 and 2^17). The split rounds to nearest in
// 24 bits; a tie, a double whose odd part has exactly 25 bits, goes to even as the conversion's
// does (the ties are a power of 2 times one of the 2^23 odd 25-bit numbers, and scaling by a
// power of 2 changes nothing in the split, so the tests go through all of them at one scale).
// Needs doubles that round to double at every step (SSE2, not x87) and -ffp-contract=off; the
// vector forms repeat these operations lane by lane.
#pragma once

namespace venthra {

inline constexpr double kFloatSplitFactor = 536870913.0;  // 2^29 + 1

inline double RoundedToFloatPrecision(double x) {
    const double scaled = kFloatSplitFactor * x;
    return scaled - (scaled - x);
}

}  // namespace venthra
