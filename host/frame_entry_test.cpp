/*
 * Tests ProcessFrame through a test host that records each service call it receives as a string.
 * The tests cover the size limit, the padded size the host's cache sees and the original size
 * restored afterwards, host buffers too small for the padded frame, range display, the key-frame
 * gate, the neighbour requests, cache refusal and a missing workspace. Every test goes through
 * Entry, which binds one scalar-level workspace made on first use. Most tests prepare a frame,
 * snapshot the current image, call the entry, then compare images byte for byte and the recorded
 * calls with an expected list. ExpectedAfterPasses runs the three passes directly, so the entry's
 * output can be checked against them.
 */
#include "host/frame_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/frame_rules.h"
#include "core/settings.h"
#include "cpu/kernel_sets.h"
#include "passes/passes.h"
#include "testing/test_host.h"

namespace venthra {
namespace {

using testing::Image;
using testing::TestHost;
using Calls = std::vector<std::string>;

// One workspace for the whole test program, as the module has.
WorkingBuffers& SharedWorkspace() {
    // Allocated once, on the first call, and never destroyed, so every test in the program shares
    // the same buffers.
    static WorkingBuffers* workspace = [] {
        auto* w = new WorkingBuffers{};
        CreateWorkspace(w, LevelScalar);
        return w;
    }();
    return *workspace;
}

// Binds the shared workspace so the tests can pass ProcessFrame to host.Run and call it directly.
int32_t Entry(FilterInstance* instance, FrameProcInfo* info) {
    return ProcessFrame(SharedWorkspace(), instance, info);
}

// Inputs with a fine alternating pattern that changes sign every frame, so the passes have
// something to remove and the neighbours they get make a difference.
void FillWithDots(TestHost& host, uint32_t seed) {
    // A fixed seed makes each fill repeatable, so two hosts filled with the same seed hold the
    // same images.
    std::mt19937 random(seed);
    for (size_t f = 0; f < host.inputs.size(); ++f) {
        Image& image = host.inputs[f];
        for (int32_t y = 0; y < image.rows; ++y) {
            // Runs to the stride, not the width, so padding columns also hold data.
            for (int32_t x = 0; x < image.stride; ++x) {
                // A checkerboard that flips each frame. At (0,0), frame 0 gets sign -1 and luma
                // 1300 to 1339, while frame 1 gets +1 and luma 1700 to 1739.
                const int sign = ((x + y + static_cast<int>(f)) % 2) ? 1 : -1;
                image.at(x, y) = YcPixel{
                    static_cast<int16_t>(1500 + sign * 200 + static_cast<int>(random() % 40)),
                    static_cast<int16_t>(random() % 200 - 100),
                    static_cast<int16_t>(random() % 200 - 100)};
            }
        }
    }
}

// The sizes are compared first, so memcmp never reads past the shorter buffer.
bool SameImage(const Image& a, const Image& b) {
    return a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(YcPixel)) == 0;
}

TEST(ProcessFrame, ReportsThePaddedSizeAndRestoresTheHostsOwn) {
    struct Case {
        int32_t width, height, paddedWidth, paddedHeight;
    };
    std::vector<Case> cases = {
        {720, 480, 720, 480}, {720, 479, 720, 480}, {16, 2, 16, 2}, {1, 1, 16, 2}};
    // Widths round up to a multiple of 16 and heights to an even number: every width from 721 to
    // 736 gives 736, 1 x 1 gives 16 x 2, and 479 gives 480.
    for (int32_t w = 721; w <= 736; ++w) cases.push_back({w, 480, 736, 480});
    for (int32_t w = 1000; w <= 1008; ++w) cases.push_back({w, 479, 1008, 480});
    for (const Case& c : cases) {
        TestHost host(c.width, c.height, 3);
        // With every check box off the passes do nothing, yet the cache is still asked, so the
        // padded size is still seen.
        host.checks = {0, 0, 0, 0};
        EXPECT_EQ(host.Run(1, Entry), 1);
        EXPECT_EQ(host.widthSeenByCache, c.paddedWidth) << c.width;
        EXPECT_EQ(host.heightSeenByCache, c.paddedHeight) << c.height;
        // After the call, the host's record holds its own unpadded size again.
        EXPECT_EQ(host.info.width, c.width);
        EXPECT_EQ(host.info.height, c.height);
    }
}

TEST(ProcessFrame, RefusesOversizedFramesWithoutTouchingAnything) {
    // Each size is one step past the limit in one dimension, a common larger size, or a width at
    // the top of the int32 range, where rounding it up to 16 would overflow.
    const int32_t sizes[][2] = {{1009, 480}, {1008, 481}, {1920, 1080}, {0x7FFFFFFF, 16}};
    for (const auto& size : sizes) {
        TestHost host(64, 16, 3);
        host.Prepare(1);
        host.info.width = size[0];
        host.info.height = size[1];
        // The whole record is snapshotted, so a refusal that changed any byte of it, not only
        // width and height, would fail.
        const FrameProcInfo before = host.info;
        const Image image = host.current;
        EXPECT_EQ(Entry(&host.instance, &host.info), 0) << size[0] << "x" << size[1];
        EXPECT_EQ(std::memcmp(&before, &host.info, sizeof before), 0);
        EXPECT_TRUE(SameImage(image, host.current));
        EXPECT_TRUE(host.calls.empty());
    }
    // 1008 x 480 itself is accepted, here as frame 0 of a one-frame clip.
    TestHost largest(1008, 480, 1);
    largest.checks = {0, 0, 0, 0};
    EXPECT_EQ(largest.Run(0, Entry), 1);
}

TEST(ProcessFrame, LeavesFramesAloneWhenTheHostsBuffersCannotHoldThePaddedFrame) {
    struct Case {
        const char* name;
        int32_t width, height, stride, maxHeight;
    };
    // Each case fails differently: 721 pads to 736, which is past a stride of 721; 479 pads to
    // 480, which is past maxHeight 479; there are zero rows; or the width is negative. Each call
    // still returns 1 and leaves the image and the service calls untouched.
    const Case cases[] = {
        {"stride below the padded width", 721, 480, 721, 480},
        {"maxHeight below the padded height", 720, 479, 720, 479},
        {"no rows at all", 720, 0, 720, 480},
        {"negative width", -16, 32, 64, 32},
    };
    for (const Case& c : cases) {
        TestHost host(c.width, c.height, 3, c.stride, c.maxHeight);
        FillWithDots(host, 1);
        host.Prepare(1);
        const Image image = host.current;
        EXPECT_EQ(Entry(&host.instance, &host.info), 1) << c.name;
        EXPECT_TRUE(SameImage(image, host.current)) << c.name;
        EXPECT_TRUE(host.calls.empty()) << c.name;
        EXPECT_EQ(host.info.width, c.width) << c.name;
    }
}

TEST(ProcessFrame, RangeDisplayInvertsTheRegionOnlyAndTwiceGivesTheFrameBack) {
    TestHost host(40, 21, 3);
    FillWithDots(host, 2);
    host.tracks[track::rangeTop] = 3;
    host.tracks[track::rangeBottom] = 9;
    host.tracks[track::rangeLeft] = 5;
    host.tracks[track::rangeRight] = 30;
    host.tracks[track::keyframeWindow] = 2;  // the gate plays no part in range display
    host.checks[check::showRange] = 1;
    // The pixel lies inside the region. 4095 - (-32768) = 36863 wraps to -28673, chroma -32768
    // negates to itself, and 32767 becomes -32767.
    host.inputs[1].at(7, 4) = YcPixel{-32768, -32768, 32767};  // 16-bit wrap

    host.Prepare(1);
    const Image original = host.current;
    ASSERT_EQ(Entry(&host.instance, &host.info), 1);
    EXPECT_TRUE(host.calls.empty()) << "range display asks the host for nothing";
    EXPECT_EQ(host.info.width, 40);
    EXPECT_EQ(host.info.height, 21);
    for (int32_t y = 0; y < host.current.rows; ++y) {
        for (int32_t x = 0; x < host.current.stride; ++x) {
            const YcPixel& was = original.at(x, y);
            const YcPixel& is = host.current.at(x, y);
            // The region bounds are inclusive: rows 3 to 9 and columns 5 to 30.
            const bool inside = y >= 3 && y <= 9 && x >= 5 && x <= 30;
            EXPECT_EQ(is.luma, inside ? static_cast<int16_t>(4095 - was.luma) : was.luma);
            EXPECT_EQ(is.chroma1, inside ? static_cast<int16_t>(-was.chroma1) : was.chroma1);
            EXPECT_EQ(is.chroma2, inside ? static_cast<int16_t>(-was.chroma2) : was.chroma2);
        }
    }
    EXPECT_EQ(host.current.at(7, 4).luma, static_cast<int16_t>(4095 + 32768));

    // Running the entry again on the inverted image must give back every original byte. The
    // wrapped luma -28673 becomes 4095 + 28673 = 32768, which wraps to -32768.
    host.info.pixels = host.current.pixels.data();
    ASSERT_EQ(Entry(&host.instance, &host.info), 1);
    EXPECT_TRUE(SameImage(original, host.current));
}

TEST(ProcessFrame, KeyFrameGateAsksNewestFirstAndNeverBeforeTheFirstFrame) {
    struct Case {
        const char* name;
        int32_t window;
        int32_t frame;
        std::vector<int32_t> keyFrames;
        bool statusFails;
        Calls expectedCalls;  // up to and including the cache request, if any
    };
    // With window N the gate asks about the frame and up to N - 1 earlier ones, newest first,
    // never below frame 0. It stops at the first mark and goes on to the cache request; with no
    // mark found, the cache is never asked. Frames 4 and 3 are marked in the last case, but failed
    // answers hide the marks.
    const Case cases[] = {
        {"window 0: no question", 0, 4, {}, false, {"cache 64 17 3 0"}},
        {"window 1, marked", 1, 4, {4}, false, {"status 4", "cache 64 17 3 0"}},
        {"window 1, unmarked", 1, 4, {3}, false, {"status 4"}},
        {"window 3, mark two back",
         3,
         4,
         {2},
         false,
         {"status 4", "status 3", "status 2", "cache 64 17 3 0"}},
        {"window 3, mark too old", 3, 4, {1}, false, {"status 4", "status 3", "status 2"}},
        {"window 3 on frame 1", 3, 1, {}, false, {"status 1", "status 0"}},
        {"window 3 on frame 1, frame 0 marked",
         3,
         1,
         {0},
         false,
         {"status 1", "status 0", "cache 64 17 3 0"}},
        {"window 10 on frame 0", 10, 0, {0}, false, {"status 0", "cache 64 17 3 0"}},
        {"failed answers count as unmarked", 2, 4, {4, 3}, true, {"status 4", "status 3"}},
    };
    for (const Case& c : cases) {
        TestHost host(64, 16, 8);
        host.tracks[track::keyframeWindow] = c.window;
        host.keyFrames = c.keyFrames;
        host.statusAnswersFail = c.statusFails;
        EXPECT_EQ(host.Run(c.frame, Entry), 1) << c.name;
        Calls upToCache;
        for (const std::string& call : host.calls) {
            // A prefix test. The comparison stops at the first neighbour request and covers only
            // the status questions and the cache request.
            if (call.rfind("frame", 0) == 0) break;
            upToCache.push_back(call);
        }
        EXPECT_EQ(upToCache, c.expectedCalls) << c.name;
        EXPECT_EQ(host.info.width, 64) << c.name;
    }
}

TEST(ProcessFrame, AsksForBothNeighboursInOrderEvenWithEveryPassOff) {
    struct Case {
        int32_t frame;
        int32_t frameCount;
        Calls expected;
    };
    // The previous neighbour is asked for first, then the next, even past either end: frame 0 asks
    // for -1, and a one-frame clip still asks for frame 1.
    const Case cases[] = {
        {0, 3, {"cache 64 17 3 0", "frame -1", "frame 1"}},
        {1, 3, {"cache 64 17 3 0", "frame 0", "frame 2"}},
        {2, 3, {"cache 64 17 3 0", "frame 1", "frame 3"}},
        {0, 1, {"cache 64 17 3 0", "frame -1", "frame 1"}},
        // A hostile host's frame numbers at the ends of the 32-bit range: the discarded request
        // wraps instead of overflowing.
        {INT32_MAX, 3, {"cache 64 17 3 0", "frame 2147483646", "frame -2147483648"}},
        {INT32_MIN, 3, {"cache 64 17 3 0", "frame 2147483647", "frame -2147483647"}},
    };
    for (const Case& c : cases) {
        TestHost host(64, 16, c.frameCount);
        host.checks = {0, 0, 0, 0};
        EXPECT_EQ(host.Run(c.frame, Entry), 1);
        EXPECT_EQ(host.calls, c.expected) << c.frame;
    }
}

TEST(ProcessFrame, CacheRefusalLeavesTheFrameUnchanged) {
    // Each of the answers 0, 2 and -1 ends processing right after the cache request: no neighbour
    // is asked for and the image stays as it was.
    for (const int32_t answer : {0, 2, -1}) {
        TestHost host(64, 16, 3);
        FillWithDots(host, 3);
        host.cacheSizeAnswer = answer;
        host.checks = {1, 1, 1, 0};
        host.Prepare(1);
        const Image image = host.current;
        EXPECT_EQ(Entry(&host.instance, &host.info), 1);
        EXPECT_TRUE(SameImage(image, host.current)) << answer;
        EXPECT_EQ(host.calls, Calls({"cache 64 17 3 0"})) << answer;
        EXPECT_EQ(host.info.width, 64);
        EXPECT_EQ(host.info.height, 16);
    }
}

// What the passes would make of the frame with the given neighbours, run directly.
Image ExpectedAfterPasses(TestHost& host, int32_t frame, const Image& previous, const Image& next) {
    // Prepares the frame afresh and runs the passes on host.current, so the returned image holds
    // their result.
    host.Prepare(frame);
    WorkingBuffers& workspace = SharedWorkspace();
    FrameProcInfo info = host.info;
    // The passes are given padded sizes, as the entry gives them, but the region below is resolved
    // from the host's unpadded size.
    info.width = PaddedWidth(host.width);
    info.height = PaddedHeight(host.height);
    const ProcessRegion r = ResolveProcessRegion(
        SettingsFromValues(host.tracks.data(), host.checks.data()), host.width, host.height);
    const auto spatial = static_cast<int16_t>(host.tracks[track::spatialThreshold]);
    const auto temporal = static_cast<int16_t>(host.tracks[track::temporalThreshold]);
    const LumaFrame luma = LumaFrameOf(&info, previous.pixels.data(), next.pixels.data());
    const KernelSet& kernels = KernelSetFor(workspace.level);
    const LineThresholds thresholds{spatial, temporal,
                                    ComputeDotThresholds(host.tracks[track::dotThreshold])};
    // The entry's order: the temporal pass, then lines along rows, then along columns. A different
    // order would give different pixels.
    RemoveTemporalDots(luma, r, kernels, SpansOf(workspace));
    RemoveLineDots(kAlongRows, luma, r, thresholds, kernels, SpansOf(workspace));
    RemoveLineDots(kAlongColumns, luma, r, thresholds, kernels, SpansOf(workspace));
    return host.current;
}

TEST(ProcessFrame, HandsThePassesTheRightNeighbours) {
    struct Case {
        const char* name;
        int32_t frame;
        int32_t previous;  // input frame the passes must get, -1 for "leave unchanged"
        int32_t next;
        std::vector<int32_t> framesWithoutImage;
    };
    // A missing neighbour, whether past an end or one the host has no image for, is replaced by
    // the other one used twice. With both missing, the frame is left unchanged.
    const Case cases[] = {
        {"first frame: the next one twice", 0, 1, 1, {}},
        {"middle", 2, 1, 3, {}},
        {"last frame: the previous one twice", 4, 3, 3, {}},
        {"previous missing: the next one twice", 2, 3, 3, {1}},
        {"next missing: the previous one twice", 2, 1, 1, {3}},
        {"neither: unchanged", 2, -1, -1, {1, 3}},
    };
    for (const Case& c : cases) {
        TestHost host(32, 10, 5);
        FillWithDots(host, 4);
        host.checks = {1, 1, 1, 0};
        host.framesWithoutImage = c.framesWithoutImage;
        // The expected image is copied before host.Run processes the frame through the entry,
        // since ExpectedAfterPasses changes host.current.
        const Image expected =
            c.previous < 0
                ? host.inputs[c.frame]
                : ExpectedAfterPasses(host, c.frame, host.inputs[c.previous], host.inputs[c.next]);
        EXPECT_EQ(host.Run(c.frame, Entry), 1) << c.name;
        EXPECT_TRUE(SameImage(expected, host.current)) << c.name;
        EXPECT_EQ(host.info.width, 32) << c.name;
        EXPECT_EQ(host.info.height, 10) << c.name;
    }
}

TEST(ProcessFrame, WithoutWorkingBuffersFramesPassThroughUnchanged) {
    WorkingBuffers empty{};  // as start-up leaves it when the heap refuses
    TestHost host(64, 16, 3);
    FillWithDots(host, 5);
    host.checks = {1, 1, 1, 0};
    host.Prepare(1);
    const Image image = host.current;
    // A workspace whose blocks were never allocated lets the frame through untouched and still
    // reports success.
    EXPECT_EQ(ProcessFrame(empty, &host.instance, &host.info), 1);
    EXPECT_TRUE(SameImage(image, host.current));
    host.info.width = 1009;
    // The size limit is checked even without buffers, and still returns 0.
    EXPECT_EQ(ProcessFrame(empty, &host.instance, &host.info), 0) << "the size test still holds";
}

}  // namespace
}  // namespace venthra
