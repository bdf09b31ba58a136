// Whole 720 x 480 frames with dot crawl through the frame entry at every level this processor
// runs, against the scalar level.
//
// The vector kernels round every partial sum to single precision where the reference rounds
// once, so a filtered value lying close to an integer may truncate to the neighbouring one: a
// pixel both levels write may differ by 1. A larger difference has one cause only: the line pass
// compares each pixel with the line before it, which holds what the pass has just written there,
// so a 1-step difference in that line can tip the comparison with the spatial threshold, and one
// level writes the filtered value where the other keeps the pixel. The test holds each pass to
// exactly that, and the passes chained, where any difference one pass leaves also moves the next
// pass's decisions, to few such tips.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "cpu/processor_level.h"
#include "host/frame_entry.h"
#include "host/working_buffers.h"
#include "testing/kernel_harness.h"
#include "testing/pass_fixture.h"

namespace venthra::testing {
namespace {

constexpr int32_t kWidth = 720, kHeight = 480, kFrames = 3;

// Deterministic texture in -16 .. 15, different in every frame.
int32_t Texture(int32_t x, int32_t y, int32_t frame) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(frame) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int32_t>(h % 32u) - 16;
}

// A picture with gradients, hard edges and texture, with dot crawl along some rows and some
// columns whose phase moves from frame to frame, as a composite decoder leaves it.
void FillClip(TestHost& host) {
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        Image& image = host.inputs[frame];
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                int32_t luma = 300 + 5 * x + 3 * y + Texture(x, y, frame);
                if ((x / 90 + y / 60) % 2 == 0) luma += 1500;  // a chequerboard of edges
                if ((y / 6) % 4 == 1) luma += 170 * DotSign(x + 2 * frame);
                if ((x / 10) % 5 == 2) luma += 140 * DotSign(y + 2 * frame);
                image.at(x, y) = YcPixel{static_cast<int16_t>(luma), static_cast<int16_t>(x - y),
                                         static_cast<int16_t>(frame)};
            }
        }
    }
}

struct Passes {
    bool temporal, horizontal, vertical;
};

// Runs frame 1 of the clip, whose current image is `current`, with the given passes.
Image RunFrame(ProcessorLevel level, const Image& current, Passes passes) {
    TestHost host(kWidth, kHeight, kFrames);
    FillClip(host);
    host.inputs[1] = current;
    host.checks[check::removeTemporal] = passes.temporal;
    host.checks[check::removeHorizontal] = passes.horizontal;
    host.checks[check::removeVertical] = passes.vertical;
    WorkingBuffers workspace{};
    CreateWorkspace(&workspace, level);
    const int32_t result = host.Run(1, [&](FilterInstance* instance, FrameProcInfo* info) {
        return ProcessFrame(workspace, instance, info);
    });
    DestroyWorkspace(&workspace);
    EXPECT_EQ(result, 1);
    return host.current;
}

std::vector<ProcessorLevel> VectorLevels() {
    std::vector<ProcessorLevel> levels;
    for (const ProcessorLevel level : harness::LevelsThisProcessorRuns()) {
        if (level != LevelScalar) levels.push_back(level);
    }
    return levels;
}

struct Difference {
    int32_t byOne = 0;
    int32_t byMore = 0;
    int32_t largest = 0;
    int32_t unexplained = 0;  // by more than 1, and not a write decision tipped by the line before
};

// (dx, dy) is the step from a pixel to the same position in the line the pass did just before;
// (0, 0) for the temporal pass, which has no such dependence.
Difference Compare(const Image& input, const Image& scalar, const Image& vector, int32_t dx,
                   int32_t dy) {
    Difference difference;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t d = std::abs(scalar.at(x, y).luma - vector.at(x, y).luma);
            difference.largest = std::max(difference.largest, d);
            if (d == 1) ++difference.byOne;
            if (d <= 1) continue;
            ++difference.byMore;
            const int32_t px = x + dx, py = y + dy;
            const bool hasLineBefore = (dx != 0 || dy != 0) && px >= 0 && py >= 0;
            const bool oneKept = scalar.at(x, y).luma == input.at(x, y).luma ||
                                 vector.at(x, y).luma == input.at(x, y).luma;
            const bool lineBeforeDiffers =
                hasLineBefore && scalar.at(px, py).luma != vector.at(px, py).luma;
            if (!(oneKept && lineBeforeDiffers)) ++difference.unexplained;
        }
    }
    return difference;
}

int32_t ChangedPixels(const Image& a, const Image& b) {
    int32_t changed = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i].luma != b.pixels[i].luma;
    return changed;
}

// Each pass in the entry's order, fed the scalar level's result of the passes before it.
TEST(LevelAgreement, EachPassOnAWholeFrameDiffersFromTheScalarLevelOnlyWithinRounding) {
    const std::vector<ProcessorLevel> levels = VectorLevels();
    if (levels.empty()) GTEST_SKIP() << "this processor runs the scalar level only";

    TestHost clip(kWidth, kHeight, kFrames);
    FillClip(clip);
    Image image = clip.inputs[1];
    const struct {
        const char* name;
        Passes passes;
        int32_t dx, dy;  // to the line done before
    } kSteps[] = {{"temporal", {true, false, false}, 0, 0},
                  {"horizontal", {false, true, false}, 0, -1},
                  {"vertical", {false, false, true}, -1, 0}};
    for (const auto& step : kSteps) {
        const Image scalar = RunFrame(LevelScalar, image, step.passes);
        // The pass must really change the frame, or agreement would prove nothing.
        const int32_t changed = ChangedPixels(scalar, image);
        ASSERT_GT(changed, kWidth * kHeight / 20) << step.name;
        for (const ProcessorLevel level : levels) {
            const Image vector = RunFrame(level, image, step.passes);
            const Difference d = Compare(image, scalar, vector, step.dx, step.dy);
            std::cout << step.name << " pass at " << ProcessorLevelName(level)
                      << " (scalar changed " << changed << " pixels): " << d.byOne
                      << " differ by 1, " << d.byMore << " by more (largest " << d.largest
                      << "), of which " << d.unexplained
                      << " not a write decision tipped by the line before\n";
            EXPECT_EQ(d.unexplained, 0) << step.name << " pass at " << ProcessorLevelName(level)
                                        << ": largest difference " << d.largest;
        }
        image = scalar;
    }
}

// Chained, a 1-step difference one pass leaves can tip the next pass's comparisons anywhere, not
// only in the line after a tipped one, so no pixel-by-pixel rule holds; but such tips stay rare.
// A vector kernel that is wrong by more than rounding changes thousands of pixels by more than 1.
TEST(LevelAgreement, ChainedPassesDifferByMoreThanOneInFewPixels) {
    const std::vector<ProcessorLevel> levels = VectorLevels();
    if (levels.empty()) GTEST_SKIP() << "this processor runs the scalar level only";
    TestHost clip(kWidth, kHeight, kFrames);
    FillClip(clip);
    constexpr int32_t kFewPixels = kWidth * kHeight / 2000;
    const struct {
        const char* name;
        Passes passes;
    } kChains[] = {{"horizontal + vertical (the default)", {false, true, true}},
                   {"temporal + horizontal + vertical", {true, true, true}}};
    for (const auto& chain : kChains) {
        const Image scalar = RunFrame(LevelScalar, clip.inputs[1], chain.passes);
        for (const ProcessorLevel level : levels) {
            const Image vector = RunFrame(level, clip.inputs[1], chain.passes);
            const Difference d = Compare(clip.inputs[1], scalar, vector, 0, 0);
            std::cout << chain.name << " at " << ProcessorLevelName(level) << ": " << d.byOne
                      << " pixels differ from scalar by 1, " << d.byMore << " by more (largest "
                      << d.largest << ")\n";
            EXPECT_LE(d.byMore, kFewPixels) << chain.name << " at " << ProcessorLevelName(level);
        }
    }
}

}  // namespace
}  // namespace venthra::testing
