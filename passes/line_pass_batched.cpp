// The batched line pass. Every line's transforms read only that line's own luma, which nothing
// writes before that line's write-back, so a batch of lines can be gathered and filtered
// before any of them is written back. The write-back then runs line by line, in line order,
// exactly as in the per-line pass: each line's decisions see what the lines before it wrote.
#include "passes/line_pass_batched.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <cstdlib>

#include "kernels/luma_sample.h"

namespace venthra {
namespace {

struct LineWalk {
    ptrdiff_t lineStep;
    ptrdiff_t sampleStep;
};

template <typename View>
LineWalk WalkOf(const View& view, LineDirection direction) {
    if (direction == kAlongRows) return LineWalk{view.rowStep, view.sampleStep};
    return LineWalk{view.sampleStep, view.rowStep};
}

// The eight kernel calls of the per-line pass, on a whole batch; leaves the filtered lines in
// `a`. Each of a, b and work holds kLineLength * lanes floats.
void FilterBatch(const BatchKernelSet& k, float* a, float* b, float* work, const DotThresholds& t) {
    constexpr int32_t half = kLineLength / 2;
    const int32_t halfFloats = half * k.lanes;
    k.D4Analyze(a, kLineLength, b);
    k.D4SynthesizeLowShifted(b, half, work);
    k.D4Analyze(work, kLineLength, a);
    k.SuppressDotPattern(half, a, t.first, t.second, t.third);
    k.SuppressDotPattern(half, b, t.first, t.second, t.third);
    k.D4Synthesize(a, a + halfFloats, half, work);
    k.D4AnalyzeLowShifted(work, kLineLength, b);
    k.D4Synthesize(b, b + halfFloats, half, a);
}

}  // namespace

void RemoveLineDotsBatched(LineDirection direction, const LumaFrame& frame,
                           const ProcessRegion& region, const LineThresholds& thresholds,
                           const BatchKernelSet& kernels, const Workspace& workspace) {
    const bool rows = direction == kAlongRows;
    const int32_t samples = rows ? frame.width : frame.height;    // padded length of a line
    const int32_t lineCount = rows ? frame.height : frame.width;  // padded lines across
    const int32_t firstLine = rows ? region.top : region.left;
    const int32_t lastLine = rows ? region.bottom : region.right;
    const int32_t firstSample = rows ? region.left : region.top;
    const int32_t lastSample = rows ? region.right : region.bottom;
    const LineWalk cur = WalkOf(frame.current, direction);
    const LineWalk prev = WalkOf(frame.previous, direction);
    const LineWalk next = WalkOf(frame.next, direction);
    const int32_t spatial = thresholds.spatial;
    const int32_t temporal = thresholds.temporal;
    int16_t* pixels = frame.current.luma;
    const int32_t lanes = kernels.lanes;
    const int32_t batchFloats = kLineLength * lanes;
    float* a = workspace.planeA;
    float* b = workspace.planeA + batchFloats;
    float* work = workspace.planeA + 2 * batchFloats;
    float* filtered = workspace.planeB;

    const int32_t firstWritten = firstSample < 0 ? 0 : firstSample;
    const int32_t lastWritten = lastSample < samples ? lastSample : samples - 1;
    if (lastWritten < firstWritten) {
        // Nothing of any line is written; the per-line pass transforms and discards.
        return;
    }

    for (int32_t batchStart = firstLine; batchStart <= lastLine; batchStart += lanes) {
        const int32_t batchLines =
            lastLine - batchStart + 1 < lanes ? lastLine - batchStart + 1 : lanes;
        kernels.GatherLines(
            LumaLines{pixels + batchStart * cur.lineStep, cur.lineStep, cur.sampleStep}, batchLines,
            samples, kLineLength, a);
        FilterBatch(kernels, a, b, work, thresholds.dot);
        kernels.SpreadLines(a, batchLines, lastWritten + 1, filtered, kLineLength);

        for (int32_t lane = 0; lane < batchLines; ++lane) {
            const int32_t i = batchStart + lane;
            const float* lineA = filtered + lane * kLineLength;
            // The first line has no line before it and the last none after it: both
            // comparisons then use the one line that exists. Lines before this one already
            // hold what this pass wrote there.
            int32_t before = i - 1;
            int32_t after = i + 1;
            if (i == 0) before = after;
            if (i == lineCount - 1) after = before;

            int16_t* line = pixels + i * cur.lineStep;
            const int16_t* lineBefore = pixels + before * cur.lineStep;
            const int16_t* lineAfter = pixels + after * cur.lineStep;
            const int16_t* previousLine = frame.previous.luma + i * prev.lineStep;
            const int16_t* nextLine = frame.next.luma + i * next.lineStep;
            for (int32_t j = firstWritten; j <= lastWritten; ++j) {
                int16_t& pixel = line[j * cur.sampleStep];
                const int32_t v = pixel;
                if (!(std::abs(v - previousLine[j * prev.sampleStep]) > temporal)) continue;
                if (!(std::abs(v - nextLine[j * next.sampleStep]) > temporal)) continue;
                if (!(std::abs(v - lineBefore[j * cur.sampleStep]) > spatial) &&
                    !(std::abs(v - lineAfter[j * cur.sampleStep]) > spatial)) {
                    continue;
                }
                pixel = LumaFromSample(lineA[j]);
            }
        }
    }
}

}  // namespace venthra

#endif
