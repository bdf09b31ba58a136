// How far a clip is from its clean original: luma PSNR, and how much of the difference sits
// at the dot frequency (the subcarrier's frequency along a line). Optionally split between the
// still and the moving parts of the picture, because a filter that borrows from neighbouring
// frames helps and harms the two very differently.
#pragma once

#include <cstdint>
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

// The whole picture and its two parts, by the motion mask of each frame.
struct RegionComparison {
    LumaComparison whole;
    LumaComparison still;
    LumaComparison moving;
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
// `moving` holds one byte per luma sample, nonzero where the picture moves.
void addFrame(DotMeasure& measure, const Frame420& reference, const Frame420& test,
              const std::vector<uint8_t>& moving, RegionComparison& totals);

double lumaPsnr(const LumaComparison& totals);  // infinity when the clips are identical
double dotRms(const LumaComparison& totals);    // in 8-bit luma codes

// A luma change of more than this many codes from one frame to the next is motion; a clean
// source has no noise to mistake for it.
constexpr int kMotionThreshold = 2;
// Motion is grown by this many pixels every way, so that the edges of a moving object, where
// the small differences are, count as moving too.
constexpr int kMotionGrowth = 2;

// Marks in `moving` the pixels of `current` whose luma differs from the same pixel of
// `previous` or `next` (either may be null, at the ends of a clip) by more than
// kMotionThreshold, grown by kMotionGrowth. `scratch` is working space.
void findMotion(const Frame420* previous, const Frame420& current, const Frame420* next,
                std::vector<uint8_t>& scratch, std::vector<uint8_t>& moving);

}  // namespace venthra
