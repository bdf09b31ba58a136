// How far a clip is from its clean original: luma PSNR, and how much of the difference sits
// at the dot frequency (the subcarrier's frequency along a line).
#pragma once

#include <vector>

#include "tools/y4m/y4m.h"

namespace venthra {

struct LumaComparison {
    long frames = 0;
    double squaredError = 0;  // summed over every luma sample
    double samples = 0;
    double dotSquared = 0;  // summed over the band-passed difference
    double dotSamples = 0;
};

struct DotMeasure {
    std::vector<float> band;  // band-pass around the dot frequency
    std::vector<float> difference;
    std::vector<float> filtered;
};

// `cyclesPerPixel` is the dot frequency; the band is about +-0.5 MHz wide at 13.5 MHz.
void prepareDotMeasure(DotMeasure& measure, double cyclesPerPixel, int width);
void addFrame(DotMeasure& measure, const Frame420& reference, const Frame420& test,
              LumaComparison& totals);

double lumaPsnr(const LumaComparison& totals);  // infinity when the clips are identical
double dotRms(const LumaComparison& totals);    // in 8-bit luma codes

}  // namespace venthra
