// The line pass: every row (or column) of the region goes whole into the wavelet domain, loses
// the dot pattern of two detail bands, comes back, and is written only where a pixel flickers
// against both neighbouring frames and stands out from a neighbour across the line.
#include <cstdlib>

#include "kernels/batch_kernel_set.h"
#include "kernels/luma_sample.h"
#include "passes/delayed_transform.h"
#include "passes/line_geometry.h"
#include "passes/line_pass_batched.h"
#include "passes/passes.h"

namespace venthra {
namespace {

// The eight kernel calls: the smooth part of the line is delayed by one sample, its detail band
// cleared of the pattern and brought back, the line's own detail band cleared at the even
// phase, and the two joined again. Leaves the filtered line in lineA.
void FilterLine(const KernelSet& k, const Workspace& workspace, const DotThresholds& t) {
    const SuppressScratch scratch{workspace.lineWork, workspace.thresholdVectors};
    constexpr int32_t half = kLineLength / 2;

    DelayedAnalysis(k, workspace.lineA, workspace.lineB, workspace.lineWork);
    k.SuppressDotPattern(half, workspace.lineA, t.first, t.second, t.third, scratch);
    k.SuppressDotPattern(half, workspace.lineB, t.first, t.second, t.third, scratch);
    DelayedSynthesis(k, workspace.lineA, workspace.lineB, workspace.lineWork);
}

}  // namespace

void RemoveLineDots(LineDirection direction, const LumaFrame& frame, const ProcessRegion& region,
                    const LineThresholds& thresholds, const KernelSet& kernels,
                    const Workspace& workspace) {
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    if (kernels.batch != nullptr) {
        RemoveLineDotsBatched(direction, frame, region, thresholds, *kernels.batch, workspace);
        return;
    }
#endif
    const LineGeometry g = LineGeometryOf(direction, frame, region);
    const int32_t samples = g.samples, lineCount = g.lineCount;
    const int32_t firstLine = g.firstLine, lastLine = g.lastLine;
    const LineWalk cur = g.current, prev = g.previous, next = g.next;
    const int32_t spatial = thresholds.spatial;
    const int32_t temporal = thresholds.temporal;
    int16_t* pixels = frame.current.luma;
    float* lineA = workspace.lineA;

    const int32_t firstWritten = g.firstWritten, lastWritten = g.lastWritten;

    for (int32_t i = firstLine; i <= lastLine; ++i) {
        const int16_t* source = pixels + i * cur.lineStep;
        for (int32_t j = 0; j < samples; ++j) {
            lineA[j] = static_cast<float>(source[j * cur.sampleStep]);
        }
        for (int32_t j = samples; j < kLineLength; ++j) lineA[j] = 0.0f;

        FilterLine(kernels, workspace, thresholds.dot);

        // The first line has no line before it and the last none after it: both comparisons
        // then use the one line that exists. Lines before this one already hold what this
        // pass wrote there.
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

}  // namespace venthra
