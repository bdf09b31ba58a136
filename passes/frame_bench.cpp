// Milliseconds per 720 x 480 frame through the frame entry, at every level this processor runs,
// with the default passes (horizontal and vertical) and with the temporal pass as well.
//   build/native/passes/frame_bench
#include <benchmark/benchmark.h>

#include <string>

#include "cpu/processor_level.h"
#include "host/frame_entry.h"
#include "host/settings.h"
#include "host/workspace.h"
#include "kernels/kernel_harness.h"
#include "testing/test_host.h"

namespace venthra::testing {
namespace {

// Frame 1 is the middle of the three and has a frame on each side.
constexpr int32_t kWidth = 720, kHeight = 480, kFrames = 3;

// Gradients, edges and a dot pattern whose phase moves from frame to frame.
void FillClip(TestHost& host) {
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // For example, at x = 0 and y = 0 the luma is 300 + 1500 = 1800. The 1500 lifts
                // alternate 90 × 60 cells.
                int32_t luma = 300 + 5 * x + 3 * y + ((x / 90 + y / 60) % 2 ? 0 : 1500);
                const int32_t sign = ((x + 2 * frame) & 2) ? -1 : 1;
                // Rows with y / 6 % 4 == 1 (rows 6–11, 30–35, and so on) get ±170. The sign flips
                // every two columns and moves by two columns per frame: at frame 0, x = 0 gets
                // +170, and at frame 1 it gets −170.
                if ((y / 6) % 4 == 1) luma += 170 * sign;
                host.inputs[frame].at(x, y) = YcPixel{static_cast<int16_t>(luma), 0, 0};
            }
        }
    }
}

void ProcessFrames(benchmark::State& state, ProcessorLevel level, bool temporal) {
    TestHost host(kWidth, kHeight, kFrames);
    FillClip(host);
    host.checks[check::removeHorizontal] = 1;
    host.checks[check::removeVertical] = 1;
    host.checks[check::removeTemporal] = temporal ? 1 : 0;
    Workspace workspace{};
    // The workspace is created once per benchmark, outside the timed loop.
    CreateWorkspace(&workspace, level);
    const auto entry = [&](FilterInstance* instance, FrameProcInfo* info) {
        return ProcessFrame(workspace, instance, info);
    };
    for (auto _ : state) {
        // Only ProcessFrame is timed; Prepare(1) runs with the clock paused on every iteration.
        state.PauseTiming();
        host.Prepare(1);
        state.ResumeTiming();
        // DoNotOptimize keeps the returned status, so the call cannot be discarded.
        benchmark::DoNotOptimize(entry(&host.instance, &host.info));
    }
    DestroyWorkspace(&workspace);
}

}  // namespace
}  // namespace venthra::testing

int main(int argc, char** argv) {
    using namespace venthra;
    for (const ProcessorLevel level : harness::LevelsThisProcessorRuns()) {
        for (const bool temporal : {false, true}) {
            // Names look like ProcessFrame720x480/<level>/lines or
            // ProcessFrame720x480/<level>/temporal+lines.
            const std::string name = std::string("ProcessFrame720x480/") +
                                     ProcessorLevelName(level) +
                                     (temporal ? "/temporal+lines" : "/lines");
            benchmark::RegisterBenchmark(name.c_str(), testing::ProcessFrames, level, temporal)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Any argument the library does not recognise ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
