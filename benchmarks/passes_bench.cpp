// Milliseconds per 720 x 480 frame at each level this processor runs: each pass alone, the two
// line passes together (the default settings), and all three. Two ways in: the core on 16-bit
// luma planes, as venthra calls it ("planes_"), and the editor's frame entry on its pixel
// records, luma every third element, buffers and neighbour fetches included ("frame_"). On the
// planes also the adaptive mode: whole ("adaptive") and its decision and composition alone, from
// the two exact outputs made beforehand ("decision").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/adaptive_filter.h"
#include "core/filter_luma.h"
#include "core/frame_rules.h"
#include "core/settings.h"
#include "core/workspace_block.h"
#include "cpu/kernel_sets.h"
#include "cpu/processor_level.h"
#include "host/frame_entry.h"

namespace venthra {
namespace {

constexpr int32_t kWidth = 720, kHeight = 480;

// Three frames of a gradient with texture, and dot crawl over most of the picture as composite
// decoding leaves it: the pattern's sign turns over from line to line and from frame to frame.
struct Clip {
    std::vector<YcPixel> frames[3];
    std::vector<YcPixel> current;
};

Clip MakeClip() {
    Clip clip;
    for (int32_t f = 0; f < 3; ++f) {
        std::vector<YcPixel>& image = clip.frames[f];
        image.resize(static_cast<size_t>(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t texture = ((x * 37 + y * 91) % 23) - 11;
                // The dots differ from both neighbouring frames, so the write-back takes the
                // filtered samples there (with a phase that only moved, it never would).
                const int32_t sign = ((x & 2) ? -1 : 1) * ((y & 1) ? -1 : 1) * ((f & 1) ? -1 : 1);
                const int32_t dots = (y % 60 < 40) ? 120 * sign : 0;
                image[static_cast<size_t>(y) * kWidth + x] =
                    YcPixel{static_cast<int16_t>(800 + 3 * x + 2 * y + texture + dots), 0, 0};
            }
        }
    }
    return clip;
}

Clip* gClip = nullptr;

int32_t VENTHRA_CDECL Status(void*, int32_t, FrameStatus*) {
    return 0;
}
int32_t VENTHRA_CDECL CacheSize(FilterInstance*, int32_t, int32_t, int32_t, int32_t) {
    return 1;
}
YcPixel* VENTHRA_CDECL CacheFrame(FilterInstance*, void*, int32_t frame) {
    return gClip->frames[frame < 0 ? 0 : (frame > 2 ? 2 : frame)].data();
}

struct Passes {
    const char* name;
    bool horizontal, vertical, temporal;
};

void RunFrames(benchmark::State& state, ProcessorLevel level, Passes passes) {
    Clip clip = MakeClip();
    gClip = &clip;
    WorkingBuffers workspace{};
    CreateWorkspace(&workspace, level);

    HostServices services{};
    services.getFrameStatus = Status;
    services.setFilteringCacheSize = CacheSize;
    services.getFilteringCacheFrame = CacheFrame;
    auto tracks = SettingColumn(kTracks, &TrackSetting::defaultValue);
    auto checks = SettingColumn(kChecks, &CheckSetting::defaultValue);
    checks[check::removeHorizontal] = passes.horizontal ? 1 : 0;
    checks[check::removeVertical] = passes.vertical ? 1 : 0;
    checks[check::removeTemporal] = passes.temporal ? 1 : 0;
    FilterInstance instance{};
    instance.trackValues = tracks.data();
    instance.checkValues = checks.data();
    instance.services = &services;

    for (auto _ : state) {
        state.PauseTiming();
        clip.current = clip.frames[1];
        FrameProcInfo info{};
        info.pixels = clip.current.data();
        info.width = kWidth;
        info.height = kHeight;
        info.stride = kWidth;
        info.maxHeight = kHeight;
        info.frameNumber = 1;
        info.frameCount = 3;
        state.ResumeTiming();
        benchmark::DoNotOptimize(ProcessFrame(workspace, &instance, &info));
        benchmark::ClobberMemory();
    }
    DestroyWorkspace(&workspace);
    gClip = nullptr;
}

// The same frames as luma planes, through the core with a workspace of its own, as venthra runs
// a frame on a worker.
void RunPlanes(benchmark::State& state, ProcessorLevel level, Passes passes) {
    const Clip clip = MakeClip();
    std::vector<int16_t> planes[3];
    for (int32_t f = 0; f < 3; ++f) {
        for (const YcPixel& pixel : clip.frames[f]) planes[f].push_back(pixel.luma);
    }
    std::vector<int16_t> current;
    void* block = std::malloc(WorkspaceBlockBytes());
    const Workspace workspace = WorkspaceInBlock(block);
    auto tracks = SettingColumn(kTracks, &TrackSetting::defaultValue);
    auto checks = SettingColumn(kChecks, &CheckSetting::defaultValue);
    checks[check::removeHorizontal] = passes.horizontal ? 1 : 0;
    checks[check::removeVertical] = passes.vertical ? 1 : 0;
    checks[check::removeTemporal] = passes.temporal ? 1 : 0;
    const FilterSettings settings = SettingsFromValues(tracks.data(), checks.data());
    const ProcessRegion region = ResolveProcessRegion(settings, kWidth, kHeight);
    const KernelSet& kernels = KernelSetFor(level);

    for (auto _ : state) {
        state.PauseTiming();
        current = planes[1];
        const LumaFrame frame{LumaView{current.data(), kWidth, 1},
                              ConstLumaView{planes[0].data(), kWidth, 1},
                              ConstLumaView{planes[2].data(), kWidth, 1}, kWidth, kHeight};
        state.ResumeTiming();
        benchmark::DoNotOptimize(FilterLuma(settings, frame, region, kernels, workspace));
        benchmark::ClobberMemory();
    }
    std::free(block);
}

struct Planes {
    std::vector<int16_t> frames[3];
};

Planes MakePlanes() {
    const Clip clip = MakeClip();
    Planes planes;
    for (int32_t f = 0; f < 3; ++f) {
        for (const YcPixel& pixel : clip.frames[f]) planes.frames[f].push_back(pixel.luma);
    }
    return planes;
}

ConstLumaView PlaneView(const std::vector<int16_t>& plane) {
    return ConstLumaView{plane.data(), kWidth, 1};
}

// The adaptive mode with the defaults' settings; with decisionOnly, DecideTaken and its
// composition alone on the exact outputs of both ways.
void RunAdaptive(benchmark::State& state, ProcessorLevel level, bool decisionOnly) {
    const Planes planes = MakePlanes();
    void* block = std::malloc(WorkspaceBlockBytes());
    const Workspace workspace = WorkspaceInBlock(block);
    void* adaptiveBlock = std::malloc(AdaptivePlanesBytes(kWidth * kHeight));
    const AdaptivePlanes adaptive = AdaptivePlanesInBlock(adaptiveBlock, kWidth * kHeight);
    auto tracks = SettingColumn(kTracks, &TrackSetting::defaultValue);
    auto checks = SettingColumn(kChecks, &CheckSetting::defaultValue);
    FilterSettings settings = SettingsFromValues(tracks.data(), checks.data());
    const ProcessRegion region = ResolveProcessRegion(settings, kWidth, kHeight);
    const KernelSet& kernels = KernelSetFor(level);
    const auto frameOf = [&](std::vector<int16_t>& current) {
        return LumaFrame{LumaView{current.data(), kWidth, 1}, PlaneView(planes.frames[0]),
                         PlaneView(planes.frames[2]), kWidth, kHeight};
    };
    std::vector<int16_t> line = planes.frames[1], temporal = planes.frames[1], current;
    settings.removeTemporal = false;
    FilterLuma(settings, frameOf(line), region, kernels, workspace);
    settings.removeTemporal = true;
    FilterLuma(settings, frameOf(temporal), region, kernels, workspace);
    const AdaptiveSources sources{PlaneView(planes.frames[0]),
                                  PlaneView(planes.frames[1]),
                                  PlaneView(planes.frames[2]),
                                  PlaneView(line),
                                  PlaneView(temporal),
                                  kWidth,
                                  kHeight};

    for (auto _ : state) {
        state.PauseTiming();
        current = decisionOnly ? temporal : planes.frames[1];
        state.ResumeTiming();
        if (decisionOnly) {
            const Composition composition{region, LumaView{current.data(), kWidth, 1}};
            DecideTaken(sources, adaptive, *kernels.decision, &composition);
        } else {
            benchmark::DoNotOptimize(FilterLumaAdaptive(settings, frameOf(current), region, kernels,
                                                        workspace, adaptive));
        }
        benchmark::ClobberMemory();
    }
    std::free(adaptiveBlock);
    std::free(block);
}

void Register() {
    const Passes configurations[] = {{"rows_pass", true, false, false},
                                     {"columns_pass", false, true, false},
                                     {"line_passes", true, true, false},
                                     {"temporal_pass", false, false, true},
                                     {"all_three", true, true, true}};
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        if (!ProcessorRuns(entry.level)) continue;
        for (const Passes& p : configurations) {
            const std::string name = std::string("planes_720x480/") + entry.name + "/" + p.name;
            benchmark::RegisterBenchmark(name.c_str(), RunPlanes, entry.level, p)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const bool decisionOnly : {false, true}) {
            const std::string name = std::string("planes_720x480/") + entry.name + "/" +
                                     (decisionOnly ? "decision" : "adaptive");
            benchmark::RegisterBenchmark(name.c_str(), RunAdaptive, entry.level, decisionOnly)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const Passes& p : configurations) {
            const std::string name = std::string("frame_720x480/") + entry.name + "/" + p.name;
            benchmark::RegisterBenchmark(name.c_str(), RunFrames, entry.level, p)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace
}  // namespace venthra

int main(int argc, char** argv) {
    venthra::Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
