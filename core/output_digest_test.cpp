// Pinned output: a fixed clip with composite dot crawl, made in-process by the simulator, filtered
// through FilterLuma at every level this processor runs, with each pass alone and together, and
// through the adaptive mode. The
// luma is hashed and compared with the table below, so that a change which moves every level's
// output the same way (a shared constant, a change to a pass's loop) fails here even though the
// levels still agree with each other.
//
// When a change of the output is meant: run
//     VENTHRA_PRINT_DIGESTS=1 build/native/core/output_digest_tests
//     VENTHRA_PRINT_DIGESTS=1 qemu-x86_64 -cpu phenom build/native/core/output_digest_tests
// (the second for the 3DNow! column) and paste the printed table over kExpected, saying in the
// commit why the output moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/adaptive_filter.h"
#include "core/filter_luma.h"
#include "core/frame_rules.h"
#include "core/workspace_block.h"
#include "cpu/kernel_sets.h"
#include "testing/kernel_harness.h"
#include "tools/composite_sim/composite.h"
#include "tools/composite_sim/scenes.h"

namespace venthra {
namespace {

// Off the 16-column grid, so that the padding columns take part.
constexpr int kWidth = 200;
constexpr int kHeight = 90;
constexpr int kFrames = 4;

uint64_t Fnv1a64(const void* data, size_t size, uint64_t hash = 14695981039346656037ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// The simulator's dirty luma: an NTSC notch decoder's dots over moving shapes.
std::vector<std::vector<uint8_t>> MakeClip() {
    CompositeSettings settings;
    settings.scan = FieldOrder::TopFirst;
    settings.seed = 3;
    CompositeCodec codec;
    prepareCodec(codec, settings, kWidth, kHeight);
    SceneState scene;
    prepareScene(scene, Scene::Shapes, settings.seed, kWidth, kHeight);
    std::vector<std::vector<uint8_t>> luma;
    Frame420 clean, dirty;
    for (long n = 0; n < kFrames; ++n) {
        renderFrame(scene, n, settings.scan, clean);
        simulateComposite(codec, n, clean, dirty);
        luma.push_back(dirty.y);
    }
    return luma;
}

// What the clip's luma must hash to. The simulator works in floating point with the C library's
// sine and cosine, so a compiler or library may move its bytes; this tells such a move apart
// from a change of the filter.
constexpr uint64_t kClipDigest = 0xb7ac74665f73071full;

// 8-bit limited-range codes into the filter's scale (black 0, white 4096), as the command line
// maps them: floor(((Y - 16) * 8192 + 219) / 438).
int16_t ToFilterScale(uint8_t code) {
    const int32_t numerator = (code - 16) * 8192 + 219;
    const int32_t quotient = numerator / 438;
    return static_cast<int16_t>(numerator % 438 < 0 ? quotient - 1 : quotient);
}

constexpr std::array<int32_t, kTrackCount> kDefaultTracks =
    SettingColumn(kTracks, &TrackSetting::defaultValue);

struct Configuration {
    const char* name;
    std::array<int32_t, kCheckCount> checks;  // horizontal, vertical, temporal, show range
    std::array<int32_t, kTrackCount> tracks;
    bool adaptive = false;  // the command line's adaptive mode (FilterLumaAdaptive)
};

std::array<int32_t, kTrackCount> Tracks(int32_t spatial, int32_t temporal, int32_t dot, int32_t top,
                                        int32_t bottom, int32_t left, int32_t right) {
    std::array<int32_t, kTrackCount> tracks = kDefaultTracks;
    tracks[track::spatialThreshold] = spatial;
    tracks[track::temporalThreshold] = temporal;
    tracks[track::dotThreshold] = dot;
    tracks[track::rangeTop] = top;
    tracks[track::rangeBottom] = bottom;
    tracks[track::rangeLeft] = left;
    tracks[track::rangeRight] = right;
    return tracks;
}

const Configuration kConfigurations[] = {
    {"temporal alone", {0, 0, 1, 0}, kDefaultTracks},
    {"rows alone", {1, 0, 0, 0}, kDefaultTracks},
    {"columns alone", {0, 1, 0, 0}, kDefaultTracks},
    {"rows and columns", {1, 1, 0, 0}, kDefaultTracks},
    {"all three", {1, 1, 1, 0}, kDefaultTracks},
    {"all three, region, thresholds", {1, 1, 1, 0}, Tracks(90, 20, 8, 7, 80, 13, 170)},
    {"rows and columns, dot threshold 0", {1, 1, 0, 0}, Tracks(150, 50, 0, 0, 479, 0, 719)},
    {"adaptive", {1, 1, 0, 0}, kDefaultTracks, true},
    {"adaptive, region, thresholds", {1, 1, 0, 0}, Tracks(90, 20, 8, 7, 80, 13, 170), true},
};
constexpr size_t kConfigurationCount = sizeof kConfigurations / sizeof kConfigurations[0];

// Per configuration: the luma digest of the scalar, 3DNow! and SSE levels (the batched levels
// give the bits of one of these).
struct Expected {
    uint64_t scalar, threeDNow, sse;
};
constexpr Expected kExpected[kConfigurationCount] = {
    {0x9b9f0860ba83ff70ull, 0xe108ea45113370ecull, 0xe108ea45113370ecull},  // temporal alone
    {0xf5729afb84d31d2dull, 0x69b0cf44b9ec5bddull, 0xa9351ef27bcff3fbull},  // rows alone
    {0xfecadea21466e1e1ull, 0xb2dae013016f5f9eull, 0x5b41617c43b3951full},  // columns alone
    {0x05833c5b65037774ull, 0x61c907205c85f72aull, 0x8db202568352e4a5ull},  // rows and columns
    {0xdb5802892bddf421ull, 0x1d16b5bba9f8036cull, 0x1ceb0924d38c463bull},  // all three
    {0x18be49bc030589b0ull, 0x5e8a6d35fb165e8full,
     0x168adc39ba5a5771ull},  // all three, region, thresholds
    {0x73a88b3ca11f0435ull, 0xbecf4b12eaf0cc34ull,
     0xb42ce852f88f80a0ull},  // rows and columns, dot threshold 0
    {0x33cb679e249ace64ull, 0xb8326ea06ab83051ull, 0x28afc6baf6ee4793ull},  // adaptive
    {0xfd83ceaf6cfd8482ull, 0x751b1d4ffca94fa5ull,
     0x7e76ffe6a2d43890ull},  // adaptive, region, thresholds
};

// The frames of the clip filtered one by one, each with its neighbours, as a host does; the
// digest covers the visible luma of every frame in order.
uint64_t FilteredDigest(const std::vector<std::vector<int16_t>>& planes,
                        const Configuration& configuration, const KernelSet& kernels) {
    const int32_t paddedWidth = PaddedWidth(kWidth), paddedHeight = PaddedHeight(kHeight);
    const FilterSettings settings =
        SettingsFromValues(configuration.tracks.data(), configuration.checks.data());
    const ProcessRegion region = ResolveProcessRegion(settings, kWidth, kHeight);
    std::vector<unsigned char> block(WorkspaceBlockBytes());
    const Workspace workspace = WorkspaceInBlock(block.data());
    const size_t samples = static_cast<size_t>(paddedWidth) * paddedHeight;
    std::vector<unsigned char> adaptiveBlock(AdaptivePlanesBytes(samples));
    const AdaptivePlanes adaptivePlanes = AdaptivePlanesInBlock(adaptiveBlock.data(), samples);
    uint64_t hash = Fnv1a64(nullptr, 0);
    for (int32_t n = 0; n < kFrames; ++n) {
        std::vector<int16_t> current = planes[n];
        const int16_t* previous = n > 0 ? planes[n - 1].data() : nullptr;
        const int16_t* next = n + 1 < kFrames ? planes[n + 1].data() : nullptr;
        ChooseNeighbours(n, kFrames, previous, next);
        const LumaFrame frame{LumaView{current.data(), paddedWidth, 1},
                              ConstLumaView{previous, paddedWidth, 1},
                              ConstLumaView{next, paddedWidth, 1}, paddedWidth, paddedHeight};
        EXPECT_TRUE(
            configuration.adaptive
                ? FilterLumaAdaptive(settings, frame, region, kernels, workspace, adaptivePlanes)
                : FilterLuma(settings, frame, region, kernels, workspace));
        for (int32_t y = 0; y < kHeight; ++y) {
            hash = Fnv1a64(&current[static_cast<size_t>(y) * paddedWidth], kWidth * sizeof(int16_t),
                           hash);
        }
    }
    return hash;
}

// The clip in the filter's scale, padded as the hosts pad: the last column and row repeated.
std::vector<std::vector<int16_t>> PaddedPlanes(const std::vector<std::vector<uint8_t>>& clip) {
    const int32_t paddedWidth = PaddedWidth(kWidth), paddedHeight = PaddedHeight(kHeight);
    std::vector<std::vector<int16_t>> planes;
    for (const std::vector<uint8_t>& luma : clip) {
        std::vector<int16_t> plane(static_cast<size_t>(paddedWidth) * paddedHeight);
        for (int32_t y = 0; y < paddedHeight; ++y) {
            for (int32_t x = 0; x < paddedWidth; ++x) {
                const int32_t from = std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1);
                plane[static_cast<size_t>(y) * paddedWidth + x] = ToFilterScale(luma[from]);
            }
        }
        planes.push_back(std::move(plane));
    }
    return planes;
}

bool Printing() {
    return std::getenv("VENTHRA_PRINT_DIGESTS") != nullptr;
}

TEST(OutputDigest, TheSimulatorsClipIsTheOneTheDigestsWereTakenFrom) {
    uint64_t hash = Fnv1a64(nullptr, 0);
    for (const std::vector<uint8_t>& luma : MakeClip())
        hash = Fnv1a64(luma.data(), luma.size(), hash);
    if (Printing()) std::printf("constexpr uint64_t kClipDigest = 0x%016" PRIx64 "ull;\n", hash);
    EXPECT_EQ(hash, kClipDigest)
        << "the simulator's clip changed (a simulator change, or another compiler or C library), "
           "so the filter's digests below say nothing until the clip is pinned again; see the "
           "head of core/output_digest_test.cpp";
}

// Every level this processor runs against the table; the levels without a column of their own
// (the batched ones) must give the digests of the level whose bits they promise.
TEST(OutputDigest, EveryLevelGivesTheCommittedLuma) {
    const std::vector<std::vector<int16_t>> planes = PaddedPlanes(MakeClip());
    Expected found[kConfigurationCount];
    for (size_t c = 0; c < kConfigurationCount; ++c) found[c] = kExpected[c];

    struct Run {
        const char* name;
        const KernelSet* kernels;
        uint64_t Expected::*column;
        bool ownsColumn;  // prints its digests; the others only compare with the column
    };
    std::vector<Run> runs;
    // Under an emulated processor (a slow run) only the level a native run cannot reach.
    const bool emulated = std::getenv("VENTHRA_TEST_CPU") != nullptr;
    for (const ProcessorLevel level : harness::LevelsThisProcessorRuns()) {
        if (emulated && level != Level3DNow) continue;
        // A level without a column of its own must give the bits of the level it names.
        const ProcessorLevel same = kProcessorLevels[level].sameBitsAs;
        uint64_t Expected::*column = same == LevelScalar  ? &Expected::scalar
                                     : same == Level3DNow ? &Expected::threeDNow
                                                          : &Expected::sse;
        runs.push_back({ProcessorLevelName(level), &KernelSetFor(level), column, same == level});
    }
    if (runs.empty()) GTEST_SKIP() << "this emulated processor runs no level of its own here";
    for (const Run& run : runs) {
        for (size_t c = 0; c < kConfigurationCount; ++c) {
            const uint64_t digest = FilteredDigest(planes, kConfigurations[c], *run.kernels);
            if (run.ownsColumn) found[c].*run.column = digest;
            EXPECT_EQ(digest, kExpected[c].*run.column)
                << run.name << ", " << kConfigurations[c].name
                << ": the filtered luma is not the committed one. If the change is meant, print "
                   "the new table with VENTHRA_PRINT_DIGESTS=1 (see the head of "
                   "core/output_digest_test.cpp)";
        }
    }
    if (Printing()) {
        std::printf("constexpr Expected kExpected[kConfigurationCount] = {\n");
        for (size_t c = 0; c < kConfigurationCount; ++c) {
            std::printf("    {0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64
                        "ull},  // %s\n",
                        found[c].scalar, found[c].threeDNow, found[c].sse, kConfigurations[c].name);
        }
        std::printf("};\n");
    }
}

// The digests must tell the configurations apart, or a pass that does nothing would pass.
TEST(OutputDigest, EveryConfigurationChangesTheClipItsOwnWay) {
    if (std::getenv("VENTHRA_TEST_CPU")) GTEST_SKIP() << "the native run checks this";
    const std::vector<std::vector<int16_t>> planes = PaddedPlanes(MakeClip());
    const Configuration nothing{"nothing", {0, 0, 0, 0}, kDefaultTracks};
    std::vector<uint64_t> seen{FilteredDigest(planes, nothing, KernelSetFor(LevelScalar))};
    for (const Configuration& configuration : kConfigurations) {
        const uint64_t digest = FilteredDigest(planes, configuration, KernelSetFor(LevelScalar));
        for (const uint64_t other : seen) EXPECT_NE(digest, other) << configuration.name;
        seen.push_back(digest);
    }
}

}  // namespace
}  // namespace venthra
