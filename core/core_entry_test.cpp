// The core, called the way a host of contiguous 16-bit planes calls it, against the editor's
// entry through the recording test host: random frames, settings and regions at every level
// this processor runs must give the same luma, sample for sample, padding included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/filter_luma.h"
#include "core/frame_rules.h"
#include "core/workspace_block.h"
#include "cpu/kernel_sets.h"
#include "host/frame_entry.h"
#include "testing/kernel_harness.h"
#include "testing/test_host.h"

namespace venthra::testing {
namespace {

struct Scenario {
    int32_t width, height, frameCount, frameNumber;
    std::array<int32_t, kTrackCount> tracks;
    std::array<int32_t, kCheckCount> checks;
    std::vector<int32_t> keyFrames;
};

Scenario RandomScenario(std::mt19937& random, int32_t maxWidth, int32_t maxHeight) {
    auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    Scenario s{};
    s.width = pick(1, maxWidth);
    s.height = pick(1, maxHeight);
    s.frameCount = pick(1, 4);
    s.frameNumber = pick(0, s.frameCount - 1);
    for (int i = 0; i < kTrackCount; ++i)
        s.tracks[i] = pick(kTracks[i].minimum, kTracks[i].maximum);
    // Regions mostly inside the frame, so that the passes meet their borders.
    s.tracks[track::rangeTop] = pick(0, s.height + 2);
    s.tracks[track::rangeBottom] = pick(0, s.height + 2);
    s.tracks[track::rangeLeft] = pick(0, s.width + 2);
    s.tracks[track::rangeRight] = pick(0, s.width + 2);
    s.tracks[track::keyframeWindow] = pick(0, 3);
    // A check is on only at exactly 1; 2 must count as off in both.
    for (int i = 0; i < kCheckCount; ++i) s.checks[i] = pick(0, 5) == 0 ? 2 : pick(0, 1);
    if (pick(0, 3) != 0) s.checks[check::showRange] = 0;
    for (int32_t f = 0; f < s.frameCount; ++f) {
        if (pick(0, 2) == 0) s.keyFrames.push_back(f);
    }
    return s;
}

// Dots along rows and columns that change phase every frame, over noise.
void FillInputs(TestHost& host, std::mt19937& random) {
    std::uniform_int_distribution<int32_t> noise(-60, 60);
    for (size_t f = 0; f < host.inputs.size(); ++f) {
        Image& image = host.inputs[f];
        for (int32_t y = 0; y < image.rows; ++y) {
            for (int32_t x = 0; x < image.stride; ++x) {
                const int32_t dots = ((x + y + static_cast<int32_t>(f)) & 2) ? 180 : -180;
                image.at(x, y) = YcPixel{static_cast<int16_t>(1800 + dots + noise(random)),
                                         static_cast<int16_t>(noise(random)),
                                         static_cast<int16_t>(noise(random))};
            }
        }
    }
}

std::vector<int16_t> LumaPlane(const Image& image) {
    std::vector<int16_t> plane(image.pixels.size());
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = image.pixels[i].luma;
    return plane;
}

// What a host with its own planes does: range display, the gate, the neighbours, the core.
// Its workspace is one block whose planes are only as high as the padded frame, poisoned first,
// so that a read beyond what the core may assume shows as a difference. The block is made once
// for many cases: made anew each time, its megabytes cost more than the cases themselves
// (minutes under AddressSanitizer).
std::vector<int16_t> RunCore(const Scenario& s, const TestHost& host, ProcessorLevel level,
                             std::vector<unsigned char>& block) {
    const int32_t stride = host.current.stride;
    const int32_t paddedWidth = PaddedWidth(s.width), paddedHeight = PaddedHeight(s.height);
    std::vector<int16_t> current = LumaPlane(host.inputs[s.frameNumber]);
    const FilterSettings settings = SettingsFromValues(s.tracks.data(), s.checks.data());
    const ProcessRegion region = ResolveProcessRegion(settings, s.width, s.height);
    const LumaView view{current.data(), stride, 1};
    if (settings.showRange) {
        InvertLumaRegion(view, region);
        return current;
    }
    const auto isKeyFrame = [&](int64_t frame) {
        return std::find(s.keyFrames.begin(), s.keyFrames.end(), frame) != s.keyFrames.end();
    };
    if (!KeyFrameGateOpen(s.frameNumber, settings.keyframeWindow, isKeyFrame)) return current;

    const auto input = [&](int32_t frame) {
        return LumaPlane(host.inputs[std::clamp(frame, 0, s.frameCount - 1)]);
    };
    const std::vector<int16_t> before = input(s.frameNumber - 1), after = input(s.frameNumber + 1);
    const int16_t* previous = before.data();
    const int16_t* next = after.data();
    ChooseNeighbours(s.frameNumber, s.frameCount, previous, next);

    const float poison = std::nanf("");
    for (size_t i = 0; i + sizeof poison <= block.size(); i += sizeof poison) {
        std::memcpy(&block[i], &poison, sizeof poison);
    }
    const LumaFrame frame{view, ConstLumaView{previous, stride, 1}, ConstLumaView{next, stride, 1},
                          paddedWidth, paddedHeight};
    EXPECT_TRUE(
        FilterLuma(settings, frame, region, KernelSetFor(level), WorkspaceInBlock(block.data())));
    return current;
}

// The module's working buffers live from start-up on, as in the editor: one set for every case.
std::vector<int16_t> RunEditor(const Scenario& s, TestHost& host, WorkingBuffers& workspace) {
    const int32_t result =
        host.Run(s.frameNumber, [&](FilterInstance* instance, FrameProcInfo* info) {
            return ProcessFrame(workspace, instance, info);
        });
    EXPECT_EQ(result, 1);
    return LumaPlane(host.current);
}

void CompareOn(const std::vector<Scenario>& scenarios, uint32_t seed) {
    std::vector<unsigned char> block(WorkspaceBlockBytes());
    for (const ProcessorLevel level : harness::LevelsThisProcessorRuns()) {
        WorkingBuffers workspace{};
        CreateWorkspace(&workspace, level);
        const struct Release {
            WorkingBuffers& buffers;
            ~Release() { DestroyWorkspace(&buffers); }
        } release{workspace};
        std::mt19937 random(seed);
        for (size_t i = 0; i < scenarios.size(); ++i) {
            const Scenario& s = scenarios[i];
            TestHost host(s.width, s.height, s.frameCount);
            FillInputs(host, random);
            host.tracks = s.tracks;
            host.checks = s.checks;
            host.keyFrames = s.keyFrames;
            const std::vector<int16_t> core = RunCore(s, host, level, block);
            const std::vector<int16_t> editor = RunEditor(s, host, workspace);
            ASSERT_EQ(core, editor)
                << ProcessorLevelName(level) << ", case " << i << ": " << s.width << "x" << s.height
                << ", frame " << s.frameNumber << " of " << s.frameCount;
        }
    }
}

TEST(CoreAgainstEditorEntry, SmallRandomFramesGiveTheSameLuma) {
    std::mt19937 random(20261214);
    std::vector<Scenario> scenarios;
    // Under emulation every case with the temporal pass costs seconds: its column filter runs
    // over whole plane rows, whatever the frame's width. The emulated runs are there for the
    // 32-bit kernel sets, which a few cases reach as well as many.
    const int count = std::getenv("VENTHRA_TEST_CPU") ? 6 : 300;
    for (int i = 0; i < count; ++i) scenarios.push_back(RandomScenario(random, 80, 40));
    CompareOn(scenarios, 7);
}

TEST(CoreAgainstEditorEntry, LargestEditorFrameGivesTheSameLuma) {
    std::mt19937 random(5);
    Scenario s = RandomScenario(random, 1, 1);
    s.width = kMaxFrameWidth;
    s.height = kMaxFrameHeight;
    s.frameCount = 3;
    s.frameNumber = 1;
    s.tracks = DefaultTracks();
    s.tracks[track::rangeLeft] = 5;
    s.tracks[track::rangeRight] = 1007;
    s.checks = {1, 1, 1, 0};
    if (std::getenv("VENTHRA_TEST_CPU")) s.checks[check::removeTemporal] = 0;  // see above
    s.keyFrames.clear();
    CompareOn({s}, 11);
}

// Frames beyond the editor's 480 rows: the core takes any frame that pads to the 1024-sample
// lines, and reads nothing of its scratch that it has not written first.
TEST(FilterLuma, TakesFramesTallerThanTheEditorsAndReadsNoScratchItHasNotWritten) {
    constexpr int32_t kWidth = 720, kTallHeight = 576;
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> noise(-60, 60);
    std::vector<std::vector<int16_t>> planes(3, std::vector<int16_t>(kWidth * kTallHeight));
    for (size_t f = 0; f < planes.size(); ++f) {
        for (int32_t i = 0; i < kWidth * kTallHeight; ++i) {
            const int32_t x = i % kWidth, y = i / kWidth;
            const int32_t dots = ((x + y + static_cast<int32_t>(f)) & 2) ? 180 : -180;
            planes[f][i] = static_cast<int16_t>(1800 + dots + noise(random));
        }
    }
    // The temporal pass is the one that works in the planes.
    const int32_t checks[kCheckCount] = {0, 0, 1, 0};
    const std::array<int32_t, kTrackCount> tracks = DefaultTracks();
    const FilterSettings settings = SettingsFromValues(tracks.data(), checks);
    const ProcessRegion region = ResolveProcessRegion(settings, kWidth, kTallHeight);
    ASSERT_EQ(region.bottom, 479) << "the range sliders' default bottom row";

    // The same frame twice, its workspace poisoned with something else each time: nothing may
    // read scratch it has not written.
    const auto run = [&](float poison) {
        std::vector<int16_t> current = planes[1];
        std::vector<unsigned char> block(WorkspaceBlockBytes());
        for (size_t i = 0; i + sizeof poison <= block.size(); i += sizeof poison) {
            std::memcpy(&block[i], &poison, sizeof poison);
        }
        const LumaFrame frame{LumaView{current.data(), kWidth, 1},
                              ConstLumaView{planes[0].data(), kWidth, 1},
                              ConstLumaView{planes[2].data(), kWidth, 1}, kWidth, kTallHeight};
        EXPECT_TRUE(FilterLuma(settings, frame, region, KernelSetFor(LevelScalar),
                               WorkspaceInBlock(block.data())));
        return current;
    };
    const std::vector<int16_t> first = run(std::nanf(""));
    EXPECT_NE(first, planes[1]) << "the passes must have changed something";
    EXPECT_EQ(first, run(1.0e30f));
}

TEST(FilterLuma, RefusesAFrameThatDoesNotPadToTheLinesAndLeavesItAsItIs) {
    const int32_t checks[kCheckCount] = {1, 1, 1, 0};
    const std::array<int32_t, kTrackCount> tracks = DefaultTracks();
    const FilterSettings settings = SettingsFromValues(tracks.data(), checks);
    int16_t sample = 1234;
    const LumaView view{&sample, 0, 0};  // every position reads the one sample
    const ConstLumaView neighbour{&sample, 0, 0};
    for (const auto& size : {std::array<int32_t, 2>{1040, 16}, {16, 1026}, {0, 16}, {16, -2}}) {
        const LumaFrame frame{view, neighbour, neighbour, size[0], size[1]};
        EXPECT_FALSE(FilterLuma(settings, frame, ProcessRegion{0, 1, 0, 1},
                                KernelSetFor(LevelScalar), Workspace{}))
            << size[0] << "x" << size[1];
        EXPECT_EQ(sample, 1234);
    }
}

}  // namespace
}  // namespace venthra::testing
