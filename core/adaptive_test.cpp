// The adaptive mode on small synthetic frames: what it takes of the temporal pass where the
// picture stands still under dot crawl of either system, and what it leaves where an edge moves
// with no dots at all; its output is always one of the two exact outputs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/adaptive_filter.h"
#include "core/filter_luma.h"
#include "core/frame_rules.h"
#include "core/workspace_block.h"
#include "cpu/kernel_sets.h"
#include "testing/pass_fixture.h"

namespace venthra::testing {
namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr double kPi = 3.14159265358979323846;

using Picture = std::function<double(int32_t x, int32_t y, int32_t frame)>;

struct Plane {
    std::vector<int16_t> luma = std::vector<int16_t>(static_cast<size_t>(kWidth) * kHeight);
    int16_t& at(int32_t x, int32_t y) { return luma[static_cast<size_t>(y) * kWidth + x]; }
    LumaView view() { return {luma.data(), kWidth, 1}; }
    ConstLumaView constView() { return {luma.data(), kWidth, 1}; }
};

Plane Draw(const Picture& picture, int32_t frame) {
    Plane plane;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            plane.at(x, y) = static_cast<int16_t>(std::lround(picture(x, y, frame)));
        }
    }
    return plane;
}

// One workspace and one set of adaptive planes for the whole program: they are large, and
// nothing in them survives from one frame to the next.
struct Buffers {
    std::vector<uint8_t> block = std::vector<uint8_t>(WorkspaceBlockBytes());
    std::vector<uint8_t> planesBlock = std::vector<uint8_t>(AdaptivePlanesBytes(kWidth * kHeight));
    Workspace workspace = WorkspaceInBlock(block.data());
    AdaptivePlanes planes = AdaptivePlanesInBlock(planesBlock.data(), kWidth* kHeight);
};

Buffers& SharedBuffers() {
    static Buffers buffers;
    return buffers;
}

struct Outcome {
    Plane adaptive, line, temporal;
    std::vector<uint8_t> taken;
};

// Frame 1 of the picture, its neighbours frames 0 and 2, the defaults' settings over the whole
// frame: the adaptive result, the line passes' and the temporal pass's exact outputs.
Outcome Filter(const Picture& picture, ProcessorLevel level) {
    Plane previous = Draw(picture, 0), next = Draw(picture, 2);
    Outcome out{Draw(picture, 1), Draw(picture, 1), Draw(picture, 1), {}};
    FilterSettings settings{150, 50, 0, 5, 0, kHeight - 1, 0, kWidth - 1, true, true, false, false};
    const ProcessRegion region = ResolveProcessRegion(settings, kWidth, kHeight);
    const Workspace& workspace = SharedBuffers().workspace;
    const AdaptivePlanes& planes = SharedBuffers().planes;
    const KernelSet& kernels = KernelSetFor(level);
    auto frame = [&](Plane& current) {
        return LumaFrame{current.view(), previous.constView(), next.constView(), kWidth, kHeight};
    };
    EXPECT_TRUE(FilterLuma(settings, frame(out.line), region, kernels, workspace));
    settings.removeTemporal = true;
    EXPECT_TRUE(FilterLuma(settings, frame(out.temporal), region, kernels, workspace));
    settings.removeTemporal = false;  // the adaptive mode runs the temporal pass regardless
    EXPECT_TRUE(
        FilterLumaAdaptive(settings, frame(out.adaptive), region, kernels, workspace, planes));
    out.taken.assign(planes.taken, planes.taken + static_cast<size_t>(kWidth) * kHeight);
    return out;
}

// Faint colour dots of one system over a flat grey, too faint for the line passes' threshold
// across the line, so that they leave them: NTSC's reverse from line to line and from frame to
// frame; PAL's move on by three quarters of a cycle from line to line and from frame to frame,
// so that frames 0 and 2 carry opposite dots.
double NtscDots(int32_t x, int32_t y, int32_t frame) {
    return 1600 + 70 * std::cos(2 * kPi * 0.265 * x + kPi * (y + frame));
}
double PalDots(int32_t x, int32_t y, int32_t frame) {
    return 1600 + 70 * std::cos(2 * kPi * 0.328 * x + 1.5 * kPi * (y + frame));
}

// A bright square moving right four pixels a frame, each field drawn at its own instant, over a
// dark ground with no dots at all.
double MovingSquare(int32_t x, int32_t y, int32_t frame) {
    const double left = 30 + 4.0 * frame + (y % 2 == 1 ? 2.0 : 0.0);
    const bool inside = x >= left && x < left + 24 && y >= 20 && y < 44;
    return inside ? 3000 : 600;
}

struct Area {
    int32_t left, top, right, bottom;
};

class AdaptiveDecision : public ::testing::TestWithParam<ProcessorLevel> {};

TEST_P(AdaptiveDecision, StillDotsOfEitherSystemTakeTheTemporalPassesChange) {
    struct Case {
        const char* name;
        Picture picture;
    };
    const Case cases[] = {{"NTSC", NtscDots}, {"PAL", PalDots}};
    // Away from the frame's borders, where the passes' own edges come in.
    const Area inner{16, 12, kWidth - 17, kHeight - 13};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = Filter(c.picture, GetParam());
        // Where the line passes already took the dots out as well, the two outputs are close
        // and either will do; what counts is how far the result lies from each.
        int64_t fromTemporal = 0, between = 0;
        int32_t leastTaken = kTakenFull;
        for (int32_t y = inner.top; y <= inner.bottom; ++y) {
            for (int32_t x = inner.left; x <= inner.right; ++x) {
                fromTemporal += std::abs(out.adaptive.at(x, y) - out.temporal.at(x, y));
                between += std::abs(out.temporal.at(x, y) - out.line.at(x, y));
                leastTaken =
                    std::min<int32_t>(leastTaken, out.taken[static_cast<size_t>(y) * kWidth + x]);
            }
        }
        const int32_t pixels = (inner.right - inner.left + 1) * (inner.bottom - inner.top + 1);
        EXPECT_GT(between, 10 * pixels) << "the line passes must leave dots for the case to count";
        // PAL's dots, which the temporal pass takes out less well, are taken in part; never
        // as motion, which would take nothing.
        EXPECT_GE(leastTaken, kTakenFull / 2);
        EXPECT_LT(fromTemporal * 3, between);
    }
}

TEST_P(AdaptiveDecision, AMovingEdgeWithoutDotsKeepsTheLinePassesOutput) {
    Outcome out = Filter(MovingSquare, GetParam());
    // Where its left and right edges pass, nothing of the temporal pass's change is taken;
    // elsewhere the two outputs differ by little, and a little may be.
    int64_t fromLine = 0, between = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool edgePasses = (x >= 28 && x < 42) || (x >= 52 && x < 66);
            if (y >= 20 && y < 44 && edgePasses) {
                EXPECT_EQ(out.taken[static_cast<size_t>(y) * kWidth + x], 0)
                    << "(" << x << ", " << y << ")";
            }
            fromLine += std::abs(out.adaptive.at(x, y) - out.line.at(x, y));
            between += std::abs(out.temporal.at(x, y) - out.line.at(x, y));
        }
    }
    EXPECT_GT(between, 100 * 20) << "the temporal pass must harm this edge for the case to count";
    EXPECT_LT(fromLine * 50, between);
}

// The composition reads the two exact outputs and the input only: any level whose passes agree
// gives the same bytes, and a region keeps every sample outside it.
TEST(AdaptiveRegion, NothingOutsideTheRegionChanges) {
    Plane previous = Draw(NtscDots, 0), next = Draw(NtscDots, 2);
    Plane current = Draw(NtscDots, 1);
    const Plane input = current;
    FilterSettings settings{150, 50, 0, 5, 10, 40, 20, 70, true, true, false, false};
    const ProcessRegion region = ResolveProcessRegion(settings, kWidth, kHeight);
    const LumaFrame frame{current.view(), previous.constView(), next.constView(), kWidth, kHeight};
    ASSERT_TRUE(FilterLumaAdaptive(settings, frame, region, KernelSetFor(LevelScalar),
                                   SharedBuffers().workspace, SharedBuffers().planes));
    int32_t changed = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool inside =
                y >= region.top && y <= region.bottom && x >= region.left && x <= region.right;
            if (!inside) {
                ASSERT_EQ(current.at(x, y), input.luma[static_cast<size_t>(y) * kWidth + x]);
            } else {
                changed += current.at(x, y) != input.luma[static_cast<size_t>(y) * kWidth + x];
            }
        }
    }
    EXPECT_GT(changed, 100);
}

// An input the caller hands in gives the same bytes and shares as the copy the mode makes.
TEST(AdaptiveInput, HandedInGivesWhatTheCopyGives) {
    Plane previous = Draw(MovingSquare, 0), next = Draw(MovingSquare, 2);
    const Plane input = Draw(MovingSquare, 1);
    FilterSettings settings{150, 50, 0, 5, 3, 60, 5, 90, true, true, false, false};
    const ProcessRegion region = ResolveProcessRegion(settings, kWidth, kHeight);
    Plane copied = input, handedIn = input;
    const auto filter = [&](Plane& current, const ConstLumaView* view) {
        const LumaFrame frame{current.view(), previous.constView(), next.constView(), kWidth,
                              kHeight};
        EXPECT_TRUE(FilterLumaAdaptive(settings, frame, region, KernelSetFor(LevelScalar),
                                       SharedBuffers().workspace, SharedBuffers().planes, view));
        const uint8_t* taken = SharedBuffers().planes.taken;
        return std::vector<uint8_t>(taken, taken + static_cast<size_t>(kWidth) * kHeight);
    };
    const std::vector<uint8_t> takenCopied = filter(copied, nullptr);
    const ConstLumaView view{input.luma.data(), kWidth, 1};
    EXPECT_EQ(filter(handedIn, &view), takenCopied);
    EXPECT_EQ(handedIn.luma, copied.luma);
    EXPECT_NE(copied.luma, input.luma);
}

INSTANTIATE_TEST_SUITE_P(Levels, AdaptiveDecision, ::testing::ValuesIn(LevelsToTest()),
                         [](const ::testing::TestParamInfo<ProcessorLevel>& info) {
                             return LevelTestName(info.param);
                         });

}  // namespace
}  // namespace venthra::testing
