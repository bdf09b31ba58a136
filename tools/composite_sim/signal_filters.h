// Symmetric FIR filters along a line, the building blocks of the composite encoder and decoder
// and of the dot measurement.
#pragma once

#include <vector>

namespace venthra {

// Hann-windowed sinc with unit gain at DC. Frequencies are in cycles per pixel; `taps` is odd.
std::vector<float> designLowpass(double cutoff, int taps);

// A band around `centre` of about +-`halfWidth`: exactly unit gain at `centre` and exactly zero
// gain at DC, so that a flat field passes through untouched.
std::vector<float> designBandpass(double centre, double halfWidth, int taps);

// out[x] = sum of taps around x; samples beyond either end repeat the end sample.
// `in` and `out` must not overlap.
void filterLine(const float* in, float* out, int width, const std::vector<float>& taps);

}  // namespace venthra
