// The batched line pass. Every line's transforms read only that line's own luma, which nothing
// writes before that line's write-back, so a batch of lines (or, for columns, every line) can
// be gathered and filtered before any of them is written back. The write-back then makes
// exactly the per-line pass's decisions: a pixel's decision reads only its own sample position
// of the lines before and after it, so any order in which, at each position, the lines are
// decided in line order gives the same image. Rows go line by line; columns (of planes or of
// the host's pixel records) go position by position (row by row of the image) across all
// lines.
#include "passes/line_pass_batched.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <cstdlib>
#include <cstring>

#include "kernels/luma_sample.h"
#include "passes/line_geometry.h"
#include "passes/transform_length.h"

namespace venthra {
namespace {

// The eight kernel calls of the per-line pass, on a whole batch of lines `length` samples long
// starting in `a`; the filtered lines go to `destination` (which may be `a`), of which only
// samples [0, needed) are read. Each buffer holds length * lanes floats.
void FilterBatch(const BatchKernelSet& k, int32_t length, int32_t needed, float* a, float* b,
                 float* work, const DotThresholds& t, float* destination) {
    if (k.FilterLines != nullptr) {
        k.FilterLines(length, needed, a, b, t.first, t.second, t.third, destination);
        return;
    }
    const int32_t half = length / 2;
    const int32_t halfFloats = half * k.lanes;
    k.D4Analyze(a, length, b);
    if (k.D4SynthesizeLowShiftedThenAnalyze != nullptr) {
        k.D4SynthesizeLowShiftedThenAnalyze(b, half, a);
    } else {
        k.D4SynthesizeLowShifted(b, half, work);
        k.D4Analyze(work, length, a);
    }
    k.SuppressDotPattern(half, a, t.first, t.second, t.third);
    k.SuppressDotPattern(half, b, t.first, t.second, t.third);
    k.D4Synthesize(a, a + halfFloats, half, work);
    k.D4AnalyzeLowShifted(work, length, b);
    k.D4Synthesize(b, b + halfFloats, half, destination);
}

// The first 64-byte boundary at or after p, when `needed` floats still fit in the `capacity`
// floats from p; p itself otherwise. Rows of 16 lanes then never straddle a cache line.
float* CacheLineStart(float* p, int64_t needed, int64_t capacity) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const int64_t skip = static_cast<int64_t>((64 - address % 64) % 64 / sizeof(float));
    return needed + skip <= capacity ? p + skip : p;
}

}  // namespace

void RemoveLineDotsBatched(LineDirection direction, const LumaFrame& frame,
                           const ProcessRegion& region, const LineThresholds& thresholds,
                           const BatchKernelSet& kernels, const Workspace& workspace) {
    const LineGeometry g = LineGeometryOf(direction, frame, region);
    const int32_t samples = g.samples, lineCount = g.lineCount;
    const int32_t firstLine = g.firstLine, lastLine = g.lastLine;
    const LineWalk cur = g.current, prev = g.previous, next = g.next;
    const int32_t spatial = thresholds.spatial;
    const int32_t temporal = thresholds.temporal;
    int16_t* pixels = frame.current.luma;
    const int32_t lanes = kernels.lanes;
    // Lines shorter than 960 samples are transformed on a shorter circle, with the same results.
    const int32_t length = TransformLength(samples);
    const int32_t batchFloats = length * lanes;
    constexpr int64_t kPlaneFloats = int64_t{kPlaneRows} * kLineLength;
    float* a = CacheLineStart(workspace.planeA, 3 * int64_t{batchFloats}, kPlaneFloats);
    float* b = a + batchFloats;
    float* work = a + 2 * batchFloats;
    // Columns are written back a stretch of lines at a time (see below).
    constexpr int32_t kStretchLines = 128;
    const int32_t stretchBatches = kStretchLines / lanes;
    float* filtered = CacheLineStart(workspace.planeB,
                                     int64_t{stretchBatches > 0 ? stretchBatches : 1} * batchFloats,
                                     kPlaneFloats);

    const int32_t firstWritten = g.firstWritten, lastWritten = g.lastWritten;
    // Where the pixels of a line lie one or three elements apart in every image (16-bit planes,
    // or the host's pixel records), the write-back entries take them.
    auto entriesTake = [](ptrdiff_t inCurrent, ptrdiff_t inPrevious, ptrdiff_t inNext) {
        return inCurrent == inPrevious && inPrevious == inNext &&
               (inCurrent == 1 || inCurrent == 3);
    };
    // Rows: the filtered lines are spread out and written back line by line, many pixels at
    // a time.
    const bool along = entriesTake(cur.sampleStep, prev.sampleStep, next.sampleStep);
    // Columns: a stretch of lines is filtered (a line's transforms read only its own pixels,
    // which only its own write-back changes), then each sample position is written back across
    // the stretch's lines in line order, through the image's rows instead of down its columns,
    // while the stretch's batches are still in the cache. The lines after the stretch have not
    // been written yet, so its last line sees them as the per-line pass does. Stretches short
    // enough to stay in the cache, long enough for the rows to be read a few cache lines at a
    // time.
    const bool across = !along && entriesTake(cur.lineStep, prev.lineStep, next.lineStep);
    if (lastWritten < firstWritten) {
        // Nothing of any line is written; the per-line pass transforms and discards.
        return;
    }

    for (int32_t batchStart = firstLine; batchStart <= lastLine; batchStart += lanes) {
        const int32_t batchLines =
            lastLine - batchStart + 1 < lanes ? lastLine - batchStart + 1 : lanes;
        kernels.GatherLines(
            LumaLines{pixels + batchStart * cur.lineStep, cur.lineStep, cur.sampleStep}, batchLines,
            samples, length, a);
        if (across) {
            const int32_t stretchStart = firstLine + (batchStart - firstLine) /
                                                         (stretchBatches * lanes) *
                                                         (stretchBatches * lanes);
            const int32_t batchInStretch = (batchStart - stretchStart) / lanes;
            FilterBatch(kernels, length, lastWritten + 1, a, b, work, thresholds.dot,
                        filtered + int64_t{batchInStretch} * batchFloats);
            const int32_t batchEnd = batchStart + batchLines - 1;
            if (batchInStretch + 1 < stretchBatches && batchEnd < lastLine) continue;
            // At position j, the stretch's line l's sample is lane l % lanes of position j in
            // batch l / lanes.
            const AcrossPositions positions{lastWritten - firstWritten + 1, cur.sampleStep,
                                            prev.sampleStep, next.sampleStep};
            kernels.WriteBackAcross(pixels + firstWritten * cur.sampleStep,
                                    frame.previous.luma + firstWritten * prev.sampleStep,
                                    frame.next.luma + firstWritten * next.sampleStep, cur.lineStep,
                                    positions, filtered + firstWritten * lanes, batchFloats,
                                    stretchStart, batchEnd, lineCount, spatial, temporal);
            continue;
        }
        FilterBatch(kernels, length, lastWritten + 1, a, b, work, thresholds.dot, a);
        // Rows of planes go straight from the batch where the set can; otherwise each line is
        // spread out first and written back on its own.
        const bool fromBatch = along && cur.sampleStep == 1 && kernels.WriteBackRows != nullptr;
        if (along && !fromBatch) {
            kernels.SpreadLines(a, batchLines, lastWritten + 1, filtered, kLineLength);
        }

        // Where each line's write-back reads and writes (no set has more than 16 lanes).
        constexpr int32_t kMostLanes = 16;
        int16_t* line[kMostLanes];
        const int16_t* lineBefore[kMostLanes];
        const int16_t* lineAfter[kMostLanes];
        const int16_t* previousLine[kMostLanes];
        const int16_t* nextLine[kMostLanes];
        for (int32_t lane = 0; lane < batchLines; ++lane) {
            const int32_t i = batchStart + lane;
            // The first line has no line before it and the last none after it: both
            // comparisons then use the one line that exists. Lines before this one already
            // hold what this pass wrote there.
            int32_t before = i - 1;
            int32_t after = i + 1;
            if (i == 0) before = after;
            if (i == lineCount - 1) after = before;
            line[lane] = pixels + i * cur.lineStep;
            lineBefore[lane] = pixels + before * cur.lineStep;
            lineAfter[lane] = pixels + after * cur.lineStep;
            previousLine[lane] = frame.previous.luma + i * prev.lineStep;
            nextLine[lane] = frame.next.luma + i * next.lineStep;
        }

        if (fromBatch) {
            WriteBackLines rows[kMostLanes];
            for (int32_t lane = 0; lane < batchLines; ++lane) {
                rows[lane] = WriteBackLines{line[lane], lineBefore[lane], lineAfter[lane],
                                            previousLine[lane], nextLine[lane]};
            }
            kernels.WriteBackRows(rows, batchLines, firstWritten, lastWritten, a, spatial,
                                  temporal);
            continue;
        }
        if (along) {
            for (int32_t lane = 0; lane < batchLines; ++lane) {
                kernels.WriteBackAlong(WriteBackLines{line[lane], lineBefore[lane], lineAfter[lane],
                                                      previousLine[lane], nextLine[lane]},
                                       cur.sampleStep, firstWritten, lastWritten,
                                       filtered + lane * kLineLength, spatial, temporal);
            }
            continue;
        }
        // Otherwise sample position by sample position, across the lines in line order,
        // straight from the batch. A decision reads only its own sample position of the lines
        // around it, so at each position the lines before have been decided and the lines
        // after have not, exactly as when each line is written back whole in turn.
        for (int32_t j = firstWritten; j <= lastWritten; ++j) {
            const float* filteredSamples = a + j * lanes;
            for (int32_t lane = 0; lane < batchLines; ++lane) {
                int16_t& pixel = line[lane][j * cur.sampleStep];
                const int32_t v = pixel;
                if (!(std::abs(v - previousLine[lane][j * prev.sampleStep]) > temporal)) continue;
                if (!(std::abs(v - nextLine[lane][j * next.sampleStep]) > temporal)) continue;
                if (!(std::abs(v - lineBefore[lane][j * cur.sampleStep]) > spatial) &&
                    !(std::abs(v - lineAfter[lane][j * cur.sampleStep]) > spatial)) {
                    continue;
                }
                pixel = LumaFromSample(filteredSamples[lane]);
            }
        }
    }
}

}  // namespace venthra

#endif
