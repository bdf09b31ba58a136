#include "tools/measure/dot_measure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace venthra {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDotFrequency = 35.0 / 132.0;

// Mid-grey plus a horizontal sinusoid of `amplitude` codes at `frequency` cycles per pixel.
Frame420 withPattern(double amplitude, double frequency) {
    Frame420 f;
    allocateFrame(f, 264, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 264; ++x) {
            f.y[static_cast<size_t>(y) * 264 + x] = static_cast<uint8_t>(
                std::lround(128 + amplitude * std::sin(2 * kPi * frequency * x + y)));
        }
    }
    return f;
}

TEST(DotMeasure, CountsOnlyTheDifferenceAtTheDotFrequency) {
    struct Case {
        double amplitude;
        double frequency;
        double dotLow, dotHigh;  // expected dot_rms range
    };
    const Case cases[] = {
        {0, 0, 0, 0},  // identical clips
        {20, kDotFrequency, 20 / std::sqrt(2.0) - 0.5, 20 / std::sqrt(2.0) + 0.5},
        {20, 0.02, 0, 0.3},  // coarse detail is not dots
        {20, 0.48, 0, 0.3},  // nor is the finest
    };
    const Frame420 clean = withPattern(0, 0);
    for (const Case& c : cases) {
        DotMeasure measure;
        prepareDotMeasure(measure, kDotFrequency, 264);
        LumaComparison totals;
        addFrame(measure, clean, withPattern(c.amplitude, c.frequency), totals);
        addFrame(measure, clean, withPattern(c.amplitude, c.frequency), totals);
        EXPECT_EQ(totals.frames, 2);
        EXPECT_GE(dotRms(totals), c.dotLow) << c.frequency;
        EXPECT_LE(dotRms(totals), c.dotHigh) << c.frequency;
        if (c.amplitude == 0) {
            EXPECT_TRUE(std::isinf(lumaPsnr(totals)));
        } else {
            // A sinusoid of amplitude A has mean square A^2 / 2.
            EXPECT_NEAR(lumaPsnr(totals),
                        10 * std::log10(255.0 * 255.0 / (c.amplitude * c.amplitude / 2)), 0.2);
        }
    }
}

}  // namespace
}  // namespace venthra
