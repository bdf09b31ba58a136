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

Frame420 greyFrame(int width, int height, uint8_t level) {
    Frame420 f;
    allocateFrame(f, width, height);
    f.y.assign(f.y.size(), level);
    return f;
}

TEST(Motion, ChangesBeyondTheThresholdMoveAndGrowEveryWay) {
    const int w = 32, h = 16;
    const Frame420 before = greyFrame(w, h, 100);
    Frame420 now = greyFrame(w, h, 100);
    now.y[5 * w + 10] = 100 + kMotionThreshold;      // within the threshold: still
    now.y[8 * w + 20] = 100 - kMotionThreshold - 1;  // beyond it: moves
    std::vector<uint8_t> scratch, moving;
    struct Case {
        const Frame420* previous;
        const Frame420* next;
        bool moves;
    };
    const Case cases[] = {
        {&before, nullptr, true},  // the last frame of a clip
        {nullptr, &before, true},  // the first
        {&before, &before, true},  {&now, &now, false},
        {nullptr, nullptr, false},  // a one-frame clip
    };
    for (const Case& c : cases) {
        findMotion(c.previous, now, c.next, scratch, moving);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool near =
                    std::abs(x - 20) <= kMotionGrowth && std::abs(y - 8) <= kMotionGrowth;
                EXPECT_EQ(moving[static_cast<size_t>(y) * w + x] != 0, c.moves && near)
                    << x << "," << y;
            }
        }
    }
}

TEST(Motion, FiguresSplitBetweenStillAndMovingPixels) {
    const Frame420 clean = withPattern(0, 0);
    Frame420 test = clean;
    std::vector<uint8_t> moving(clean.y.size(), 0);
    // Rows 0 to 3 move and are 10 codes off; rows 4 to 7 are still and exact.
    for (size_t i = 0; i < 4 * 264; ++i) {
        moving[i] = 1;
        test.y[i] = static_cast<uint8_t>(clean.y[i] + 10);
    }
    DotMeasure measure;
    prepareDotMeasure(measure, kDotFrequency, 264);
    RegionComparison totals;
    addFrame(measure, clean, test, moving, totals);
    EXPECT_TRUE(std::isinf(lumaPsnr(totals.still)));
    EXPECT_NEAR(lumaPsnr(totals.moving), 10 * std::log10(255.0 * 255.0 / 100), 1e-9);
    EXPECT_NEAR(lumaPsnr(totals.whole), 10 * std::log10(255.0 * 255.0 / 50), 1e-9);
    EXPECT_EQ(totals.still.samples + totals.moving.samples, totals.whole.samples);
    EXPECT_EQ(totals.moving.frames, 1);
    // Nothing at all in a part: no figure, rather than a perfect one.
    std::vector<uint8_t> allStill(clean.y.size(), 0);
    RegionComparison none;
    addFrame(measure, clean, test, allStill, none);
    EXPECT_TRUE(std::isnan(lumaPsnr(none.moving)));
}

}  // namespace
}  // namespace venthra
