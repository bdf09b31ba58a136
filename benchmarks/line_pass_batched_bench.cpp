// Milliseconds per 720 x 480 frame of the line passes called directly on 16-bit planes (the
// command-line host's layout): rows, columns and both, per line at the scalar and SSE levels
// against the batched pass with each batch set this processor runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "kernels/batch_kernel_set.h"
#include "passes/line_pass_batched.h"
#include "passes/passes.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

constexpr int32_t kWidth = 720, kHeight = 480;
constexpr LineThresholds kDefaults{150, 50, {340.0f, 250.0f, 600.0f}};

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
    Space() : storage(2 * kPlaneRows * kLineLength + 4 * kLineLength + 32) {
        float* p = storage.data();
        p += (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64 / sizeof(float);
        workspace = {p,
                     p + kPlaneRows * kLineLength,
                     p + 2 * kPlaneRows * kLineLength,
                     p + 2 * kPlaneRows * kLineLength + kLineLength,
                     p + 2 * kPlaneRows * kLineLength + 2 * kLineLength,
                     p + 2 * kPlaneRows * kLineLength + 3 * kLineLength};
    }
    std::vector<float> storage;
    Workspace workspace{};
};

enum class Directions { Rows, Columns, Both };

void Run(benchmark::State& state, Directions directions, const KernelSet* perLine,
         const BatchKernelSet* batch) {
    const std::vector<int16_t> previous = Frame(0), input = Frame(1), next = Frame(2);
    std::vector<int16_t> current = input;
    Space space;
    const LumaFrame frame{LumaView{current.data(), kWidth, 1},
                          ConstLumaView{previous.data(), kWidth, 1},
                          ConstLumaView{next.data(), kWidth, 1}, kWidth, kHeight};
    const ProcessRegion whole{0, kHeight - 1, 0, kWidth - 1};
    auto pass = [&](LineDirection direction) {
        if (batch != nullptr) {
            RemoveLineDotsBatched(direction, frame, whole, kDefaults, *batch, space.workspace);
        } else {
            RemoveLineDots(direction, frame, whole, kDefaults, *perLine, space.workspace);
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        current = input;
        state.ResumeTiming();
        if (directions != Directions::Columns) pass(kAlongRows);
        if (directions != Directions::Rows) pass(kAlongColumns);
        benchmark::ClobberMemory();
    }
}

// Every level this processor runs, from the table: per line, or in batches where the level has
// batch kernels.
void Register() {
    const std::pair<const char*, Directions> passes[] = {
        {"rows", Directions::Rows}, {"columns", Directions::Columns}, {"both", Directions::Both}};
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        if (!ProcessorRuns(entry.level)) continue;
        const BatchKernelSet* batch = entry.kernels->batch;
        const std::string way = batch != nullptr ? "batch/" : "line/";
        for (const auto& [name, directions] : passes) {
            const std::string full =
                std::string("line_pass_720x480/") + name + "/" + way + entry.name;
            benchmark::RegisterBenchmark(full.c_str(), Run, directions,
                                         batch != nullptr ? nullptr : entry.kernels, batch)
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

#else

int main() {
    return 0;
}

#endif
