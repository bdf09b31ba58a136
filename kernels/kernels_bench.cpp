// Nanoseconds per call of every kernel table entry this processor runs, on the line lengths
// the passes use (n = 1024, m = 512, count = 512), called through the table as the passes do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/workspace.h"
#include "kernels/kernel_harness.h"

namespace venthra {
namespace {

using namespace harness;

// Times each kernel table entry this processor runs, calling it through the table on the passes'
// line lengths. RegisterAll registers, for each level, the suppression and every transform slot,
// plus a baseline that only copies the band. main then hands control to the benchmark library.
// Transform first asks IsPlaceholder whether the entry writes anything, and reports an error
// instead of timing one that does not.
constexpr int32_t kN = kLineLength;
constexpr int32_t kCount = kLineLength / 2;

// A reference entry is never a placeholder. Any other entry is run once, and counts as a
// placeholder only if all writtenLength outputs still hold the canary bits afterwards.
bool IsPlaceholder(Slot slot, ProcessorLevel level) {
    if (IsReferenceEntry(slot, level)) return false;
    const TransformShape shape = ShapeOf(slot, kN);
    GuardedBuffer input(shape.inputLength), destination(kN);
    FillLine(LineKind::Luma, 1, input.data(), shape.inputLength);
    RunTransform(slot, level, input.data(), input.data(), kN, destination.data());
    for (int32_t i = 0; i < shape.writtenLength; ++i) {
        if (Bits(destination.data()[i]) != kCanaryBits) return false;
    }
    return true;
}

void Transform(benchmark::State& state, Slot slot, ProcessorLevel level) {
    if (IsPlaceholder(slot, level)) {
        state.SkipWithError("placeholder: the entry writes nothing yet");
        return;
    }
    const TransformShape shape = ShapeOf(slot, kN);
    // The two inputs come from different seeds, so entries that read two lines get distinct data.
    GuardedBuffer input0(shape.inputLength), input1(shape.inputLength), destination(kN);
    FillLine(LineKind::Luma, 1, input0.data(), shape.inputLength);
    FillLine(LineKind::Luma, 2, input1.data(), shape.inputLength);
    for (auto _ : state) {
        RunTransform(slot, level, input0.data(), input1.data(), kN, destination.data());
        // Without this the stores to destination could be treated as dead and optimised out of the
        // timed loop.
        benchmark::ClobberMemory();
    }
}

// The kernel works in place, so every call starts from a fresh copy of the band (a 2 KiB
// copy, measured alone by RestoreBandOnly).
void Suppress(benchmark::State& state, ProcessorLevel level) {
    // The first half holds luma from seed 3 and the second half the dot band. The band is recopied
    // before every call because the kernel overwrites it.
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

// Subtract this time from the SuppressDotPattern results to get the kernel's own cost.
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
        // Each benchmark name gets the level as a suffix, for example "SuppressDotPattern/<level
        // name>".
        const std::string suffix = std::string("/") + ProcessorLevelName(level);
        benchmark::RegisterBenchmark(("SuppressDotPattern" + suffix).c_str(), Suppress, level);
        for (Slot slot : kTransformSlots) {
            benchmark::RegisterBenchmark((SlotName(slot) + suffix).c_str(), Transform, slot, level);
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
