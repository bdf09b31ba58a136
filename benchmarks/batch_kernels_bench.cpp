// Nanoseconds per line of every batch kernel against the per-line kernel it reproduces, on the
// lengths the passes use (n = 1024, m = 512, count = 512): the "per_line" column divides the
// time of a call by the lines it filters (1 for a per-line kernel, the lane count for a batch).
// Also the eight-call chain the line pass runs per line, the gathering of 720-sample rows
// and 480-sample columns from a 16-bit plane, the write-backs of 720 pixels along a row and
// across 720 lines, in planes and in the host's three-element records, and the temporal pass's
// per-pixel stages on a 720-pixel row (ns per row).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "frame/workspace.h"
#include "kernels/batch_kernel_set.h"
#include "kernels/kernels.h"
#include "testing/kernel_harness.h"
#include "testing/levels.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

using namespace harness;

constexpr int32_t kN = kLineLength;
constexpr int32_t kHalf = kLineLength / 2;

// Batches start on a cache line, as the batched pass places them: a 64-byte row of lanes then
// never straddles two lines.
struct Batch {
    explicit Batch(int32_t size) : storage(static_cast<size_t>(size) + 16) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(storage.data());
        start = storage.data() + (64 - address % 64) % 64 / sizeof(float);
    }
    float* data() { return start; }
    std::vector<float> storage;
    float* start;
};

void PerLine(benchmark::State& state, int32_t lines) {
    state.counters["per_line"] = benchmark::Counter(
        static_cast<double>(lines),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- One kernel --------------------------------------------------------------------------

void LineTransform(benchmark::State& state, Slot slot, ProcessorLevel level) {
    const TransformShape shape = ShapeOf(ContractOf(slot, LevelScalar), kN);
    GuardedBuffer input0(shape.inputLength), input1(shape.inputLength), destination(kN);
    FillLine(LineKind::Luma, 1, input0.data(), shape.inputLength);
    FillLine(LineKind::Luma, 2, input1.data(), shape.inputLength);
    for (auto _ : state) {
        RunTransform(slot, level, input0.data(), input1.data(), kN, destination.data());
        benchmark::ClobberMemory();
    }
    PerLine(state, 1);
}

void BatchTransform(benchmark::State& state, Slot slot, const BatchKernelSet* set) {
    const int32_t lanes = set->lanes;
    const TransformShape shape = ShapeOf(ContractOf(slot, LevelScalar), kN);
    Batch input0(shape.inputLength * lanes), input1(shape.inputLength * lanes);
    Batch destination(kN * lanes);
    FillLine(LineKind::Luma, 1, input0.data(), shape.inputLength * lanes);
    FillLine(LineKind::Luma, 2, input1.data(), shape.inputLength * lanes);
    for (auto _ : state) {
        switch (slot) {
            case Slot::D4Analyze:
                set->D4Analyze(input0.data(), kN, destination.data());
                break;
            case Slot::D4Synthesize:
                set->D4Synthesize(input0.data(), input1.data(), kHalf, destination.data());
                break;
            case Slot::D4AnalyzeLowShifted:
                set->D4AnalyzeLowShifted(input0.data(), kN, destination.data());
                break;
            case Slot::D4SynthesizeLowShifted:
                set->D4SynthesizeLowShifted(input0.data(), kHalf, destination.data());
                break;
            case Slot::SuppressDotPattern:
            case Slot::TemporalDetailRow:
            case Slot::RebuildCurrentRow:
                break;
        }
        benchmark::ClobberMemory();
    }
    PerLine(state, lanes);
}

// The suppression works in place: every call starts from a fresh copy of the band(s), and
// RestoreBand measures that copy alone.
void LineSuppress(benchmark::State& state, ProcessorLevel level) {
    GuardedBuffer line(kN);
    FillLine(LineKind::Luma, 3, line.data(), kHalf);
    std::vector<float> band(kHalf);
    FillDotBand(4, band.data(), kHalf);
    SuppressBuffers buffers;
    for (auto _ : state) {
        std::memcpy(line.data() + kHalf, band.data(), sizeof(float) * kHalf);
        RunSuppress(level, kHalf, line.data(), 340.0f, 250.0f, 600.0f, buffers.scratch());
        benchmark::ClobberMemory();
    }
    PerLine(state, 1);
}

void BatchSuppress(benchmark::State& state, const BatchKernelSet* set, bool suppress) {
    const int32_t lanes = set->lanes;
    Batch lines(kN * lanes);
    std::vector<float> band(kHalf * lanes);
    FillDotBand(4, band.data(), kHalf * lanes);
    for (auto _ : state) {
        std::memcpy(lines.data() + kHalf * lanes, band.data(), sizeof(float) * kHalf * lanes);
        if (suppress) set->SuppressDotPattern(kHalf, lines.data(), 340.0f, 250.0f, 600.0f);
        benchmark::ClobberMemory();
    }
    PerLine(state, lanes);
}

// ---- The line pass's chain -------------------------------------------------------------

void LineChain(benchmark::State& state, ProcessorLevel level) {
    const KernelSet& k = KernelSetFor(level);
    GuardedBuffer a(kN), b(kN), work(kN), source(kN);
    FillLine(LineKind::Luma, 5, source.data(), kN);
    SuppressBuffers buffers;
    for (auto _ : state) {
        std::memcpy(a.data(), source.data(), sizeof(float) * kN);
        k.D4Analyze(a.data(), kN, b.data());
        k.D4SynthesizeLowShifted(b.data(), kHalf, work.data());
        k.D4Analyze(work.data(), kN, a.data());
        k.SuppressDotPattern(kHalf, a.data(), 340.0f, 250.0f, 600.0f, buffers.scratch());
        k.SuppressDotPattern(kHalf, b.data(), 340.0f, 250.0f, 600.0f, buffers.scratch());
        k.D4Synthesize(a.data(), a.data() + kHalf, kHalf, work.data());
        k.D4AnalyzeLowShifted(work.data(), kN, b.data());
        k.D4Synthesize(b.data(), b.data() + kHalf, kHalf, a.data());
        benchmark::ClobberMemory();
    }
    PerLine(state, 1);
}

void BatchChain(benchmark::State& state, const BatchKernelSet* set) {
    const int32_t lanes = set->lanes;
    const int32_t size = kN * lanes;
    Batch a(size), b(size), work(size), source(size);
    FillLine(LineKind::Luma, 5, source.data(), size);
    const int32_t half = kHalf * lanes;
    for (auto _ : state) {
        std::memcpy(a.data(), source.data(), sizeof(float) * size);
        set->D4Analyze(a.data(), kN, b.data());
        set->D4SynthesizeLowShifted(b.data(), kHalf, work.data());
        set->D4Analyze(work.data(), kN, a.data());
        set->SuppressDotPattern(kHalf, a.data(), 340.0f, 250.0f, 600.0f);
        set->SuppressDotPattern(kHalf, b.data(), 340.0f, 250.0f, 600.0f);
        set->D4Synthesize(a.data(), a.data() + half, kHalf, work.data());
        set->D4AnalyzeLowShifted(work.data(), kN, b.data());
        set->D4Synthesize(b.data(), b.data() + half, kHalf, a.data());
        benchmark::ClobberMemory();
    }
    PerLine(state, lanes);
}

// The same chain with the joined steps a set has, as the batched line pass runs it: fewer
// passes over the batch's buffers.
void BatchChainJoined(benchmark::State& state, const BatchKernelSet* set) {
    const int32_t lanes = set->lanes;
    const int32_t size = kN * lanes;
    Batch a(size), b(size), work(size), source(size);
    FillLine(LineKind::Luma, 5, source.data(), size);
    const int32_t half = kHalf * lanes;
    for (auto _ : state) {
        std::memcpy(a.data(), source.data(), sizeof(float) * size);
        set->D4Analyze(a.data(), kN, b.data());
        set->D4SynthesizeLowShiftedThenAnalyze(b.data(), kHalf, a.data());
        set->SuppressDotPattern(kHalf, a.data(), 340.0f, 250.0f, 600.0f);
        set->SuppressDotPattern(kHalf, b.data(), 340.0f, 250.0f, 600.0f);
        set->D4Synthesize(a.data(), a.data() + half, kHalf, work.data());
        set->D4AnalyzeLowShifted(work.data(), kN, b.data());
        set->D4Synthesize(b.data(), b.data() + half, kHalf, a.data());
        benchmark::ClobberMemory();
    }
    PerLine(state, lanes);
}

// The filter of a batch of the 720x480 plane's lines at the pass's transform length (800 for
// rows, 544 for columns): the calls with the joined step over whole lines, or the set's one
// call that makes only what the line's samples depend on.
void BatchLineFilter(benchmark::State& state, const BatchKernelSet* set, int32_t samples,
                     bool oneCall) {
    const int32_t lanes = set->lanes;
    const int32_t length = samples == 720 ? 800 : 544;
    const int32_t size = length * lanes;
    Batch a(size), b(size), work(size), destination(size), source(size);
    FillLine(LineKind::Luma, 5, source.data(), samples * lanes);
    const int32_t half = length / 2 * lanes;
    for (auto _ : state) {
        std::memcpy(a.data(), source.data(), sizeof(float) * size);
        if (oneCall) {
            set->FilterLines(length, samples, a.data(), b.data(), 340.0f, 250.0f, 600.0f,
                             destination.data());
        } else {
            set->D4Analyze(a.data(), length, b.data());
            set->D4SynthesizeLowShiftedThenAnalyze(b.data(), length / 2, a.data());
            set->SuppressDotPattern(length / 2, a.data(), 340.0f, 250.0f, 600.0f);
            set->SuppressDotPattern(length / 2, b.data(), 340.0f, 250.0f, 600.0f);
            set->D4Synthesize(a.data(), a.data() + half, length / 2, work.data());
            set->D4AnalyzeLowShifted(work.data(), length, b.data());
            set->D4Synthesize(b.data(), b.data() + half, length / 2, destination.data());
        }
        benchmark::ClobberMemory();
    }
    PerLine(state, lanes);
}

// ---- Gathering -------------------------------------------------------------------------

std::vector<int16_t> Plane720x480() {
    std::vector<int16_t> plane(720 * 480);
    std::mt19937 random(6);
    std::uniform_int_distribution<int32_t> luma(0, 4095);
    for (int16_t& v : plane) v = static_cast<int16_t>(luma(random));
    return plane;
}

// What the line pass does today for one line: convert, then zero to 1024.
void LineGather(benchmark::State& state, bool rows) {
    const std::vector<int16_t> plane = Plane720x480();
    GuardedBuffer line(kN);
    const int32_t samples = rows ? 720 : 480;
    const ptrdiff_t step = rows ? 1 : 720;
    for (auto _ : state) {
        for (int32_t j = 0; j < samples; ++j) line.data()[j] = static_cast<float>(plane[j * step]);
        for (int32_t j = samples; j < kN; ++j) line.data()[j] = 0.0f;
        benchmark::ClobberMemory();
    }
    PerLine(state, 1);
}

void BatchGather(benchmark::State& state, const BatchKernelSet* set, bool rows) {
    const std::vector<int16_t> plane = Plane720x480();
    const int32_t lanes = set->lanes;
    Batch batch(kN * lanes);
    const LumaLines lines =
        rows ? LumaLines{plane.data(), 720, 1} : LumaLines{plane.data(), 1, 720};
    for (auto _ : state) {
        set->GatherLines(lines, lanes, rows ? 720 : 480, kN, batch.data());
        benchmark::ClobberMemory();
    }
    PerLine(state, lanes);
}

// ---- Write-back ----------------------------------------------------------------------------

// 720 pixels of random 12-bit luma in each image, pixels `step` elements apart, with the line
// pass's default thresholds: most pixels flicker, many take.
struct WriteBackImages {
    explicit WriteBackImages(ptrdiff_t step) : filtered(720) {
        std::mt19937 random(9);
        std::uniform_int_distribution<int32_t> luma(0, 4095);
        for (std::vector<int16_t>* image : {&current, &before, &after, &previous, &next}) {
            image->resize(720 * step);
            for (int16_t& v : *image) v = static_cast<int16_t>(luma(random));
        }
        for (float& f : filtered) f = static_cast<float>(luma(random)) + 0.25f;
    }
    std::vector<int16_t> current, before, after, previous, next;
    std::vector<float> filtered;
};

// One row of 720 pixels.
void WriteBackAlong(benchmark::State& state, const BatchKernelSet* set, ptrdiff_t step) {
    WriteBackImages images(step);
    // The same pixels again and again: after the first call they hold what it wrote, and the
    // decisions settle into a mix of taking and keeping like the first call's.
    for (auto _ : state) {
        set->WriteBackAlong(
            WriteBackLines{images.current.data(), images.before.data(), images.after.data(),
                           images.previous.data(), images.next.data()},
            step, 0, 719, images.filtered.data(), 150, 50);
        benchmark::ClobberMemory();
    }
}

// One sample position across 720 lines, its samples in the set's batches (one position of
// 544 apart, as in a column pass).
void WriteBackAcross(benchmark::State& state, const BatchKernelSet* set, ptrdiff_t step) {
    WriteBackImages images(step);
    const int32_t lanes = set->lanes;
    const ptrdiff_t batchStride = ptrdiff_t{544} * lanes;
    std::vector<float> batches(static_cast<size_t>(720 / lanes) * batchStride);
    for (int32_t l = 0; l < 720; ++l) {
        batches[l / lanes * batchStride + l % lanes] = images.filtered[l];
    }
    // The same pixels again and again: after the first call they hold what it wrote, and the
    // decisions settle into a mix of taking and keeping like the first call's.
    for (auto _ : state) {
        set->WriteBackAcross(images.current.data(), images.previous.data(), images.next.data(),
                             step, AcrossPositions{1, 0, 0, 0}, batches.data(), batchStride, 0, 719,
                             720, 150, 50);
        benchmark::ClobberMemory();
    }
}

// Sixteen sample positions (rows of a plane) across 720 lines in one call, as the column pass
// makes them; the time is for all sixteen.
void WriteBackAcrossSixteen(benchmark::State& state, const BatchKernelSet* set) {
    constexpr int32_t kPositions = 16, kLines = 720;
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> luma(0, 4095);
    std::vector<int16_t> current(kPositions * kLines), previous(current.size()),
        next(current.size());
    for (std::vector<int16_t>* image : {&current, &previous, &next}) {
        for (int16_t& v : *image) v = static_cast<int16_t>(luma(random));
    }
    const int32_t lanes = set->lanes;
    const ptrdiff_t batchStride = ptrdiff_t{544} * lanes;
    std::vector<float> batches(static_cast<size_t>(kLines / lanes) * batchStride);
    for (int32_t k = 0; k < kPositions; ++k) {
        for (int32_t l = 0; l < kLines; ++l) {
            batches[l / lanes * batchStride + k * lanes + l % lanes] =
                static_cast<float>(luma(random)) + 0.25f;
        }
    }
    for (auto _ : state) {
        set->WriteBackAcross(current.data(), previous.data(), next.data(), 1,
                             AcrossPositions{kPositions, kLines, kLines, kLines}, batches.data(),
                             batchStride, 0, kLines - 1, kLines, 150, 50);
        benchmark::ClobberMemory();
    }
}

// A batch of sixteen rows of 720 pixels written back straight from the batch, with the rows
// before and after it, as the row pass makes them; the time is for all sixteen. Sets without
// the form are not timed.
void WriteBackRowsSixteen(benchmark::State& state, const BatchKernelSet* set) {
    if (set->WriteBackRows == nullptr) {
        state.SkipWithError("the set writes rows back line by line");
        return;
    }
    constexpr int32_t kLines = 16, kWidth = 720;
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> luma(0, 4095);
    std::vector<int16_t> current((kLines + 2) * kWidth), previous(current.size()),
        next(current.size());
    for (std::vector<int16_t>* image : {&current, &previous, &next}) {
        for (int16_t& v : *image) v = static_cast<int16_t>(luma(random));
    }
    std::vector<float> batch(static_cast<size_t>(kWidth) * set->lanes);
    for (float& f : batch) f = static_cast<float>(luma(random)) + 0.25f;
    WriteBackLines lines[kLines];
    for (int32_t l = 0; l < kLines; ++l) {
        const ptrdiff_t row = ptrdiff_t{l + 1} * kWidth;
        lines[l] =
            WriteBackLines{current.data() + row, current.data() + row - kWidth,
                           current.data() + row + kWidth, previous.data() + row, next.data() + row};
    }
    const int32_t lineCount = set->lanes < kLines ? set->lanes : kLines;
    for (auto _ : state) {
        set->WriteBackRows(lines, lineCount, 0, kWidth - 1, batch.data(), 150, 50);
        benchmark::ClobberMemory();
    }
}

// ---- The temporal pass's per-pixel stages ------------------------------------------------

// Three 720-pixel rows of 12-bit luma, `step` elements apart (1: a plane, 3: luma, chroma,
// chroma records); the time is per row.
struct LumaRows720 {
    explicit LumaRows720(int32_t step) : step(step) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> luma(0, 4095);
        for (std::vector<int16_t>* row : {&previous, &current, &next}) {
            row->resize(static_cast<size_t>(720 * step));
            for (int16_t& v : *row) v = static_cast<int16_t>(luma(random));
        }
    }
    LumaRun Run(const std::vector<int16_t>& row) const { return {row.data(), step}; }
    std::vector<int16_t> previous, current, next;
    int32_t step;
};

void BatchTemporalDetail(benchmark::State& state, const BatchKernelSet* set, int32_t step) {
    const LumaRows720 rows(step);
    std::vector<float> detail(720);
    for (auto _ : state) {
        set->TemporalDetailRow(rows.Run(rows.previous), rows.Run(rows.current), rows.Run(rows.next),
                               720, detail.data());
        benchmark::ClobberMemory();
    }
}

// Rebuilds in place around the row's own detail values, so every call sees the same row.
void BatchRebuildCurrent(benchmark::State& state, const BatchKernelSet* set, int32_t step) {
    LumaRows720 rows(step);
    std::vector<float> detail(720);
    set->TemporalDetailRow(rows.Run(rows.previous), rows.Run(rows.current), rows.Run(rows.next),
                           720, detail.data());
    for (auto _ : state) {
        set->RebuildCurrentRow(rows.Run(rows.previous), {rows.current.data(), step},
                               rows.Run(rows.next), 720, detail.data());
        benchmark::ClobberMemory();
    }
}

void RegisterAll() {
    for (ProcessorLevel level : {LevelScalar, LevelSse}) {
        if (!ProcessorRuns(level)) continue;
        const std::string suffix = std::string("/line/") + ProcessorLevelName(level);
        benchmark::RegisterBenchmark(("SuppressDotPattern" + suffix).c_str(), LineSuppress, level);
        for (Slot slot : kTransformSlots) {
            benchmark::RegisterBenchmark((SlotName(slot) + suffix).c_str(), LineTransform, slot,
                                         level);
        }
        benchmark::RegisterBenchmark(("LineChain" + suffix).c_str(), LineChain, level);
    }
    for (const BatchLevel& entry : BatchLevels()) {
        if (!ProcessorRuns(entry.level)) continue;
        const std::string suffix = std::string("/batch/") + ProcessorLevelName(entry.level);
        benchmark::RegisterBenchmark(("SuppressDotPattern" + suffix).c_str(), BatchSuppress,
                                     entry.set, true);
        benchmark::RegisterBenchmark(("RestoreBandOnly" + suffix).c_str(), BatchSuppress, entry.set,
                                     false);
        for (Slot slot : kTransformSlots) {
            benchmark::RegisterBenchmark((SlotName(slot) + suffix).c_str(), BatchTransform, slot,
                                         entry.set);
        }
        benchmark::RegisterBenchmark(("LineChain" + suffix).c_str(), BatchChain, entry.set);
        if (entry.set->D4SynthesizeLowShiftedThenAnalyze != nullptr) {
            benchmark::RegisterBenchmark(("LineChainJoined" + suffix).c_str(), BatchChainJoined,
                                         entry.set);
            for (const int32_t samples : {720, 480}) {
                const std::string shape = std::to_string(samples);
                benchmark::RegisterBenchmark(("LineChainJoined" + shape + suffix).c_str(),
                                             BatchLineFilter, entry.set, samples, false);
                if (entry.set->FilterLines != nullptr) {
                    benchmark::RegisterBenchmark(("LineFilter" + shape + suffix).c_str(),
                                                 BatchLineFilter, entry.set, samples, true);
                }
            }
        }
        benchmark::RegisterBenchmark(("GatherRows720" + suffix).c_str(), BatchGather, entry.set,
                                     true);
        benchmark::RegisterBenchmark(("GatherColumns480" + suffix).c_str(), BatchGather, entry.set,
                                     false);
        for (const ptrdiff_t step : {1, 3}) {
            const std::string stepName = step == 1 ? "/plane" : "/records";
            benchmark::RegisterBenchmark(("WriteBackAlong720" + suffix + stepName).c_str(),
                                         WriteBackAlong, entry.set, step);
            benchmark::RegisterBenchmark(("WriteBackAcross720" + suffix + stepName).c_str(),
                                         WriteBackAcross, entry.set, step);
        }
        benchmark::RegisterBenchmark(("WriteBackAcross720x16" + suffix + "/plane").c_str(),
                                     WriteBackAcrossSixteen, entry.set);
        benchmark::RegisterBenchmark(("WriteBackRows720x16" + suffix + "/plane").c_str(),
                                     WriteBackRowsSixteen, entry.set);
        for (int32_t step : {1, 3}) {
            const std::string stepped = suffix + "/step" + std::to_string(step);
            benchmark::RegisterBenchmark(("TemporalDetailRow720" + stepped).c_str(),
                                         BatchTemporalDetail, entry.set, step);
            benchmark::RegisterBenchmark(("RebuildCurrentRow720" + stepped).c_str(),
                                         BatchRebuildCurrent, entry.set, step);
        }
    }
    benchmark::RegisterBenchmark("GatherRows720/line/loop", LineGather, true);
    benchmark::RegisterBenchmark("GatherColumns480/line/loop", LineGather, false);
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

#else

int main() {
    return 0;
}

#endif
