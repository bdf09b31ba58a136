/*
 * Checks the shared frame rules against tables of cases, each expectation streaming the case name
 * so that a failure names its row. The key-frame gate test records every frame its callback is
 * asked about, so it pins the order and the early stop as well as the answer. The inversion test
 * applies the mirror twice to show that the second call undoes the first.
 */
#include "core/frame_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace venthra {
namespace {

TEST(ResolveProcessRegion, ClampsAndFallsBackToTheWholeFrame) {
    struct Case {
        const char* name;
        int32_t top, bottom, left, right;
        int32_t width, height;
        ProcessRegion expected;
    };
    // Clamping comes before the single-line check. For example, top 479 on a 240-row frame clamps
    // to 239, the same as bottom, so the region is one row and becomes the whole frame. A width or
    // height of zero or less instead gives the empty region {0, -1, 0, -1}.
    const Case cases[] = {
        {"defaults on 720x480", 0, 479, 0, 719, 720, 480, {0, 479, 0, 719}},
        {"inner rectangle", 10, 20, 30, 40, 720, 480, {10, 20, 30, 40}},
        {"right beyond a 720 frame", 5, 100, 8, 1007, 720, 480, {5, 100, 8, 719}},
        {"top 479 on a 240-row frame", 479, 479, 0, 719, 720, 240, {0, 239, 0, 719}},
        {"one row high: both directions reset", 50, 50, 10, 20, 720, 480, {0, 479, 0, 719}},
        {"one column wide: both directions reset", 10, 20, 60, 60, 720, 480, {0, 479, 0, 719}},
        {"top below bottom", 300, 100, 10, 20, 720, 480, {0, 479, 0, 719}},
        {"negative values clamp into the frame", -5, 20, -100, 40, 720, 480, {0, 20, 0, 40}},
        {"all negative: a single line, so the whole frame", -5, -3, -9, -1, 64, 32, {0, 31, 0, 63}},
        {"huge values", 0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF, 64, 32, {0, 31, 0, 63}},
        {"no columns: no region", 0, 479, 0, 719, 0, 480, {0, -1, 0, -1}},
        {"negative rows: no region", 0, 479, 0, 719, 720, -3, {0, -1, 0, -1}},
        {"most negative sizes: no region", 0, 479, 0, 719, INT32_MIN, INT32_MIN, {0, -1, 0, -1}},
    };
    for (const Case& c : cases) {
        // Zero-initialised, so only the four range fields differ between cases.
        FilterSettings settings{};
        settings.rangeTop = c.top;
        settings.rangeBottom = c.bottom;
        settings.rangeLeft = c.left;
        settings.rangeRight = c.right;
        const ProcessRegion r = ResolveProcessRegion(settings, c.width, c.height);
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
    }
}

TEST(ComputeDotThresholds, AreExactMultiplesOfTheScale) {
    for (int32_t t = 0; t <= 10; ++t) {
        const DotThresholds d = ComputeDotThresholds(t);
        // Exact float equality holds because each product is a small integer, at most 60 * 15 =
        // 900, which a float represents exactly.
        EXPECT_EQ(d.first, 34.0f * (t + 5)) << t;
        EXPECT_EQ(d.second, 25.0f * (t + 5)) << t;
        EXPECT_EQ(d.third, 60.0f * (t + 5)) << t;
    }
    const DotThresholds lowest = ComputeDotThresholds(0);
    EXPECT_EQ(lowest.first, 170.0f);
    EXPECT_EQ(lowest.second, 125.0f);
    EXPECT_EQ(lowest.third, 300.0f);
}

TEST(Padding, RoundsTheWidthUpTo16AndTheHeightUpToEven) {
    const struct {
        int32_t size, paddedWidth, paddedHeight;
    } cases[] = {{1, 16, 2},         {15, 16, 16},       {16, 16, 16},       {479, 480, 480},
                 {720, 720, 720},    {721, 736, 722},    {1000, 1008, 1000}, {1008, 1008, 1008},
                 {1009, 1024, 1010}, {1023, 1024, 1024}, {1024, 1024, 1024}};
    // The same size is fed to both functions. For example, 721 pads to 736 wide, the next multiple
    // of 16, and to 722 high, the next even number.
    for (const auto& c : cases) {
        EXPECT_EQ(PaddedWidth(c.size), c.paddedWidth) << c.size;
        EXPECT_EQ(PaddedHeight(c.size), c.paddedHeight) << c.size;
    }
}

TEST(FitsWorkspace, TakesEveryFrameThatPadsToTheLineLength) {
    // A 1024 side fits in either direction, while 1040 wide, 1026 high, a zero width or a negative
    // height does not.
    EXPECT_TRUE(FitsWorkspace(1024, 1024));
    EXPECT_TRUE(FitsWorkspace(1008, 576));
    EXPECT_FALSE(FitsWorkspace(1040, 480));
    EXPECT_FALSE(FitsWorkspace(720, 1026));
    EXPECT_FALSE(FitsWorkspace(0, 480));
    EXPECT_FALSE(FitsWorkspace(720, -2));
}

TEST(InvertLumaRegion, MirrorsTheRegionOnlyAndTwiceRestoresIt) {
    // A plane of 16-bit samples, 8 wide, with a region that leaves a border on every side;
    // values at both ends of the 16-bit range wrap.
    std::vector<int16_t> plane(8 * 6);
    // Samples run from -20000 up to 27000 in steps of 1000.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<int16_t>(i * 1000 - 20000);
    // This sample lies inside the region: 4095 - (-32768) = 36863, which wraps to -28673, so the
    // wrapping path is exercised.
    plane[2 * 8 + 3] = INT16_MIN;
    const std::vector<int16_t> original = plane;
    const LumaView view{plane.data(), 8, 1};
    const ProcessRegion region{1, 4, 2, 6};

    InvertLumaRegion(view, region);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = y >= 1 && y <= 4 && x >= 2 && x <= 6;
            const int16_t before = original[y * 8 + x];
            // The expected value is computed in unsigned arithmetic and narrowed to int16, the
            // same wrapping the function promises.
            const auto expected =
                inside ? static_cast<int16_t>(4095u - static_cast<uint16_t>(before)) : before;
            EXPECT_EQ(view.at(x, y), expected) << x << "," << y;
        }
    }
    // A second call must restore every sample, including the wrapped one.
    InvertLumaRegion(view, region);
    EXPECT_EQ(plane, original);
}

TEST(KeyFrameGate, AsksNewestFirstAndNeverBeforeTheFirstFrame) {
    const struct {
        const char* name;
        int64_t frame;
        int32_t window;
        std::vector<int64_t> keyFrames;
        bool open;
        std::vector<int64_t> asked;
    } cases[] = {
        {"window 0: open without asking", 7, 0, {}, true, {}},
        {"negative window: open without asking", 7, -3, {}, true, {}},
        {"window 1: only the frame itself", 7, 1, {6}, false, {7}},
        {"window 3 on frame 1: frames 1 and 0, never -1", 1, 3, {}, false, {1, 0}},
        {"stops at the first mark", 9, 4, {8, 7}, true, {9, 8}},
        {"mark just outside the window", 9, 3, {6}, false, {9, 8, 7}},
    };
    for (const auto& c : cases) {
        std::vector<int64_t> asked;
        // The lambda records each frame it is asked about before answering, so the recorded list
        // shows both the newest-first order and the stop after the first true.
        const bool open = KeyFrameGateOpen(c.frame, c.window, [&](int64_t k) {
            asked.push_back(k);
            for (const int64_t key : c.keyFrames) {
                if (key == k) return true;
            }
            return false;
        });
        EXPECT_EQ(open, c.open) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(ChooseNeighbours, FirstAndLastFramesUseTheirOneNeighbourTwice) {
    const struct {
        const char* name;
        int64_t frame, count;
        std::string previous, next;
    } cases[] = {
        {"middle", 2, 5, "p", "n"},
        {"first", 0, 5, "n", "n"},
        {"last", 4, 5, "p", "p"},
        {"only frame: whatever stood for the next one", 0, 1, "n", "n"},
    };
    for (const auto& c : cases) {
        // For the single-frame clip, the first-frame branch is taken before the last-frame one, so
        // previous takes the "n" that stood for the next frame.
        std::string previous = "p", next = "n";
        ChooseNeighbours(c.frame, c.count, previous, next);
        EXPECT_EQ(previous, c.previous) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
    }
}

}  // namespace
}  // namespace venthra
