// The line pass: every row (or column) of the region goes whole into the wavelet domain, loses
// the dot pattern of two detail bands, comes back, and is written only where a pixel flickers
// against both neighbouring frames and stands out from a neighbour across the line.
#include <cstdlib>

#include "cpu/kernel_table.h"
#include "passes/luma_sample.h"
#include "passes/passes.h"

namespace venthra {
namespace {

// One line of an image seen the same way in both modes: element j of line i sits at
// pixels[i * lineStep + j * sampleStep].
struct LineGeometry {
    intptr_t lineStep;
    intptr_t sampleStep;
    int32_t samples;    // padded length of a line
    int32_t lineCount;  // padded number of lines across the frame
    int32_t firstLine, lastLine;
    int32_t firstSample, lastSample;  // positions written, inside the region
};

LineGeometry GeometryFor(uint8_t direction, const FrameProcInfo* info, int32_t top, int32_t bottom,
                         int32_t left, int32_t right) {
    const intptr_t stride = info->stride;
    if (direction == kAlongRows) {
        return LineGeometry{stride, 1, info->width, info->height, top, bottom, left, right};
    }
    return LineGeometry{1, stride, info->height, info->width, left, right, top, bottom};
}

// The eight kernel calls: the smooth part of the line is delayed by one sample, its detail band
// cleared of the pattern and brought back, the line's own detail band cleared at the even
// phase, and the two joined again. Leaves the filtered line in lineA.
void FilterLine(const Workspace& workspace, ProcessorLevel level) {
    const KernelTable& k = kKernelTable;
    float* lineA = workspace.lineA.start;
    float* lineB = workspace.lineB.start;
    float* lineWork = workspace.lineWork.start;
    const DotThresholds& t = workspace.thresholds;
    const SuppressScratch scratch{workspace.lineWork.start, workspace.thresholdVectors.start};
    constexpr int32_t half = kLineLength / 2;

    k.D4Analyze[level](lineA, kLineLength, lineB);
    k.D4SynthesizeLowShifted[level](lineB, half, lineWork);
    k.D4Analyze[level](lineWork, kLineLength, lineA);
    k.SuppressDotPattern[level](half, lineA, t.first, t.second, t.third, scratch);
    k.SuppressDotPattern[level](half, lineB, t.first, t.second, t.third, scratch);
    k.D4Synthesize[level](lineA, lineA + half, half, lineWork);
    k.D4AnalyzeLowShifted[level](lineWork, kLineLength, lineB);
    k.D4Synthesize[level](lineB, lineB + half, half, lineA);
}

}  // namespace

void RemoveLineDots(Workspace& workspace, uint8_t direction, ProcessorLevel level,
                    const FrameProcInfo* info, const YcPixel* previous, const YcPixel* next,
                    int16_t spatialThreshold, int16_t temporalThreshold, int32_t top,
                    int32_t bottom, int32_t left, int32_t right) {
    const LineGeometry g = GeometryFor(direction, info, top, bottom, left, right);
    const int32_t spatial = spatialThreshold;
    const int32_t temporal = temporalThreshold;
    YcPixel* pixels = info->pixels;
    float* lineA = workspace.lineA.start;

    const int32_t firstWritten = g.firstSample < 0 ? 0 : g.firstSample;
    const int32_t lastWritten = g.lastSample < g.samples ? g.lastSample : g.samples - 1;

    for (int32_t i = g.firstLine; i <= g.lastLine; ++i) {
        const intptr_t line = i * g.lineStep;
        for (int32_t j = 0; j < g.samples; ++j) {
            lineA[j] = static_cast<float>(pixels[line + j * g.sampleStep].luma);
        }
        for (int32_t j = g.samples; j < kLineLength; ++j) lineA[j] = 0.0f;

        FilterLine(workspace, level);

        // The first line has no line before it and the last none after it: both comparisons
        // then use the one line that exists. Lines before this one already hold what this
        // pass wrote there.
        intptr_t before = line - g.lineStep;
        intptr_t after = line + g.lineStep;
        if (i == 0) before = after;
        if (i == g.lineCount - 1) after = before;

        for (int32_t j = firstWritten; j <= lastWritten; ++j) {
            const intptr_t offset = j * g.sampleStep;
            YcPixel& pixel = pixels[line + offset];
            const int32_t v = pixel.luma;
            if (!(std::abs(v - previous[line + offset].luma) > temporal)) continue;
            if (!(std::abs(v - next[line + offset].luma) > temporal)) continue;
            if (!(std::abs(v - pixels[before + offset].luma) > spatial) &&
                !(std::abs(v - pixels[after + offset].luma) > spatial)) {
                continue;
            }
            pixel.luma = LumaFromSample(lineA[j]);
        }
    }
}

}  // namespace venthra
