// Milliseconds per 720 x 480 frame of the temporal pass called directly on 16-bit planes (the
// command-line host's layout), per line at the scalar and SSE levels against the batched pass
// with each batch set this processor runs. The workspace planes hold the frame's 480 rows, as
// the command-line host allocates them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "kernels/batch_kernel_set.h"
#include "passes/passes.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

constexpr int32_t kWidth = 720, kHeight = 480;

// A gradient with texture and dot crawl over most of the picture, its phase moving from frame
// to frame.
std::vector<int16_t> Frame(int32_t f) {
    std::vector<int16_t> plane(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t texture = ((x * 37 + y * 91) % 23) - 11;
            const int32_t dots = (y % 60 < 40) ? (((x + f) & 2) ? -120 : 120) : 0;
            plane[static_cast<size_t>(y) * kWidth + x] =
                static_cast<int16_t>(800 + 3 * x + 2 * y + texture + dots);
        }
    }
    return plane;
}

struct Space {
    Space() : storage(2 * kHeight * kLineLength + 4 * kLineLength + 32) {
        float* p = storage.data();
        p += (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64 / sizeof(float);
        float* lines = p + 2 * kHeight * kLineLength;
        workspace = {p,
                     p + kHeight * kLineLength,
                     lines,
                     lines + kLineLength,
                     lines + 2 * kLineLength,
                     lines + 3 * kLineLength};
    }
    std::vector<float> storage;
    Workspace workspace{};
};

void Run(benchmark::State& state, KernelSet kernels) {
    const std::vector<int16_t> previous = Frame(0), input = Frame(1), next = Frame(2);
    std::vector<int16_t> current = input;
    Space space;
    const LumaFrame frame{LumaView{current.data(), kWidth, 1},
                          ConstLumaView{previous.data(), kWidth, 1},
                          ConstLumaView{next.data(), kWidth, 1}, kWidth, kHeight};
    const ProcessRegion whole{0, kHeight - 1, 0, kWidth - 1};
    for (auto _ : state) {
        state.PauseTiming();
        current = input;
        state.ResumeTiming();
        RemoveTemporalDots(frame, whole, kernels, space.workspace);
        benchmark::ClobberMemory();
    }
}

// Every level this processor runs, from the table: per line, or in batches where the level has
// batch kernels.
void Register() {
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        if (!ProcessorRuns(entry.level)) continue;
        const std::string way = entry.kernels->batch != nullptr ? "batch/" : "line/";
        const std::string full = "temporal_pass_720x480/" + way + entry.name;
        benchmark::RegisterBenchmark(full.c_str(), Run, *entry.kernels)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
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

#else

int main() {
    return 0;
}

#endif
