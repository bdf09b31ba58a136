// Nanoseconds per call of every kernel table entry this processor runs, on the line lengths
// the passes use (n = 1024, m = 512, count = 512; 1024 pixels for the temporal rows), called
// through the table as the passes do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "frame/workspace.h"
#include "testing/kernel_harness.h"

namespace venthra {
namespace {

using namespace harness;

constexpr int32_t kN = kLineLength;
constexpr int32_t kCount = kLineLength / 2;

void Transform(benchmark::State& state, Slot slot, ProcessorLevel level) {
    const TransformShape shape = ShapeOf(ContractOf(slot, level), kN);
    GuardedBuffer input0(shape.inputLength), input1(shape.inputLength), destination(kN);
    FillLine(LineKind::Luma, 1, input0.data(), shape.inputLength);
    FillLine(LineKind::Luma, 2, input1.data(), shape.inputLength);
    for (auto _ : state) {
        RunTransform(slot, level, input0.data(), input1.data(), kN, destination.data());
        benchmark::ClobberMemory();
    }
}

// The kernel works in place, so every call starts from a fresh copy of the band (a 2 KiB
// copy, measured alone by RestoreBandOnly).
void Suppress(benchmark::State& state, ProcessorLevel level) {
    GuardedBuffer line(2 * kCount);
    FillLine(LineKind::Luma, 3, line.data(), kCount);
    std::vector<float> band(kCount);
    FillDotBand(4, band.data(), kCount);
    SuppressBuffers buffers;
    const SuppressScratch scratch = buffers.scratch();
    for (auto _ : state) {
        std::memcpy(line.data() + kCount, band.data(), sizeof(float) * kCount);
        RunSuppress(level, kCount, line.data(), 340.0f, 250.0f, 600.0f, scratch);
        benchmark::ClobberMemory();
    }
}

// One row of kN pixels, `step` elements apart (1: a plane, 3: luma, chroma, chroma records).
struct LumaRows {
    explicit LumaRows(int32_t step) : step(step) {
        for (std::vector<int16_t>* row : {&previous, &current, &next}) {
            row->resize(static_cast<size_t>(kN * step));
            std::vector<float> values(row->size());
            FillLine(LineKind::Luma, static_cast<uint32_t>(row->size()) + step, values.data(),
                     static_cast<int32_t>(values.size()));
            for (size_t i = 0; i < values.size(); ++i) (*row)[i] = static_cast<int16_t>(values[i]);
        }
    }
    LumaRun Run(const std::vector<int16_t>& row) const { return {row.data(), step}; }
    std::vector<int16_t> previous, current, next;
    int32_t step;
};

void TemporalDetail(benchmark::State& state, ProcessorLevel level, int32_t step) {
    const LumaRows rows(step);
    std::vector<float> detail(kN);
    const TemporalDetailRowFn entry = KernelSetFor(level).TemporalDetailRow;
    for (auto _ : state) {
        entry(rows.Run(rows.previous), rows.Run(rows.current), rows.Run(rows.next), kN,
              detail.data());
        benchmark::ClobberMemory();
    }
}

// Rebuilds in place around the row's own detail values, so every call sees the same row.
void RebuildCurrent(benchmark::State& state, ProcessorLevel level, int32_t step) {
    LumaRows rows(step);
    std::vector<float> detail(kN);
    const KernelSet& kernels = KernelSetFor(level);
    kernels.TemporalDetailRow(rows.Run(rows.previous), rows.Run(rows.current), rows.Run(rows.next),
                              kN, detail.data());
    for (auto _ : state) {
        kernels.RebuildCurrentRow(rows.Run(rows.previous), {rows.current.data(), step},
                                  rows.Run(rows.next), kN, detail.data());
        benchmark::ClobberMemory();
    }
}

void RestoreBandOnly(benchmark::State& state) {
    GuardedBuffer line(2 * kCount);
    std::vector<float> band(kCount);
    FillDotBand(4, band.data(), kCount);
    for (auto _ : state) {
        std::memcpy(line.data() + kCount, band.data(), sizeof(float) * kCount);
        benchmark::ClobberMemory();
    }
}

void RegisterAll() {
    for (ProcessorLevel level : LevelsThisProcessorRuns()) {
        const std::string suffix = std::string("/") + ProcessorLevelName(level);
        benchmark::RegisterBenchmark(("SuppressDotPattern" + suffix).c_str(), Suppress, level);
        for (Slot slot : kTransformSlots) {
            benchmark::RegisterBenchmark((SlotName(slot) + suffix).c_str(), Transform, slot, level);
        }
        for (const int32_t step : {1, 3}) {
            const std::string stepped = suffix + "/step" + std::to_string(step);
            benchmark::RegisterBenchmark(("TemporalDetailRow" + stepped).c_str(), TemporalDetail,
                                         level, step);
            benchmark::RegisterBenchmark(("RebuildCurrentRow" + stepped).c_str(), RebuildCurrent,
                                         level, step);
        }
    }
    benchmark::RegisterBenchmark("RestoreBandOnly", RestoreBandOnly);
}

}  // namespace
}  // namespace venthra

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    venthra::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
