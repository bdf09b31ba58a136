// Nanoseconds per call of each Daubechies-4 transform through the kernel table, on 1024-sample
// lines, at every level this processor runs: scalar always, SSE where start-up would choose it,
// 3DNow! where the processor has it.
//   build/native/kernels/vector_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "cpu/kernel_table.h"
#include "cpu/processor_level.h"

namespace venthra {
namespace {

constexpr int32_t kLength = 1024;

struct Lines {
    alignas(16) float input[kLength];
    alignas(16) float output[kLength];
};

Lines& SharedLines() {
    // Built once, on the first call, from a fixed seed, so every run and every benchmark times the
    // same input; `output` starts zeroed.
    static Lines lines = [] {
        Lines fresh{};
        std::mt19937 random(1024);
        std::uniform_real_distribution<float> luma(-32768.0f, 32767.0f);
        for (float& sample : fresh.input) sample = luma(random);
        return fresh;
    }();
    return lines;
}

// Leaf 0x80000001 is queried only after the ID flag is seen to flip and leaf 0x80000000 reports at
// least that leaf, so processors without those leaves give false instead of reading an unreported
// leaf.
bool ProcessorHas3DNow() {
    const CpuIdentification identification = HardwareIdentification();
    if (!identification.idFlagFlips()) return false;
    if (identification.query(0x80000000u).eax < 0x80000001u) return false;
    return (identification.query(0x80000001u).edx & 0x80000000u) != 0;
}

void Analyze(benchmark::State& state, D4AnalyzeFn kernel) {
    Lines& lines = SharedLines();
    for (auto _ : state) {
        kernel(lines.input, kLength, lines.output);
        // Tells the compiler memory may be read here, so the kernel's stores to `output` count as
        // used and each iteration's call is kept.
        benchmark::ClobberMemory();
    }
}

void Synthesize(benchmark::State& state, D4SynthesizeFn kernel) {
    Lines& lines = SharedLines();
    for (auto _ : state) {
        // The two halves of `input` act as the two half-length inputs, 512 samples each, and yield
        // a 1024-sample output line.
        kernel(lines.input, lines.input + kLength / 2, kLength / 2, lines.output);
        benchmark::ClobberMemory();
    }
}

void AnalyzeLowShifted(benchmark::State& state, D4AnalyzeLowShiftedFn kernel) {
    Lines& lines = SharedLines();
    for (auto _ : state) {
        kernel(lines.input, kLength, lines.output);
        benchmark::ClobberMemory();
    }
}

void SynthesizeLowShifted(benchmark::State& state, D4SynthesizeLowShiftedFn kernel) {
    Lines& lines = SharedLines();
    for (auto _ : state) {
        // Only the first 512 samples of `input` are read.
        kernel(lines.input, kLength / 2, lines.output);
        benchmark::ClobberMemory();
    }
}

// Level3DNow has vector forms of the two full transforms only; its other slots are the
// reference forms already measured at LevelScalar.
void RegisterLevel(ProcessorLevel level) {
    const std::string suffix = std::string("/") + ProcessorLevelName(level);
    const KernelTable& table = kKernelTable;
    benchmark::RegisterBenchmark(("D4Analyze" + suffix).c_str(), Analyze, table.D4Analyze[level]);
    benchmark::RegisterBenchmark(("D4Synthesize" + suffix).c_str(), Synthesize,
                                 table.D4Synthesize[level]);
    if (level == Level3DNow) return;
    benchmark::RegisterBenchmark(("D4AnalyzeLowShifted" + suffix).c_str(), AnalyzeLowShifted,
                                 table.D4AnalyzeLowShifted[level]);
    benchmark::RegisterBenchmark(("D4SynthesizeLowShifted" + suffix).c_str(), SynthesizeLowShifted,
                                 table.D4SynthesizeLowShifted[level]);
}

}  // namespace
}  // namespace venthra

int main(int argc, char** argv) {
    using namespace venthra;
    // The scalar level is registered on every processor.
    RegisterLevel(LevelScalar);
    if (ProcessorHas3DNow()) RegisterLevel(Level3DNow);
    // SSE is registered only when start-up's own choice would be SSE, so its benchmarks time the
    // entries the program would really use.
    if (ChooseProcessorLevel() == LevelSse) RegisterLevel(LevelSse);
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library does not know ends the run with status 1 before anything
    // is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
