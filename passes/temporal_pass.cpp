// The temporal pass: an image of every pixel's temporal detail value, filtered in two
// dimensions so that what is fine both along the rows and down the columns goes, and each
// region pixel rebuilt around its filtered value.
#include "cpu/kernel_table.h"
#include "passes/passes.h"
#include "passes/temporal_samples.h"

namespace venthra {
namespace {

constexpr int32_t kHalf = kLineLength / 2;

float* PlaneRow(const AlignedBlock& plane, int32_t y) {
    return plane.start + static_cast<intptr_t>(y) * kLineLength;
}

// A low-pass down column `column` of the plane's rows 0 .. height-1: the same kernel sequence as
// one line of the line pass, with both detail bands cleared outright instead of searched for
// the dot pattern.
void SmoothColumn(const Workspace& workspace, ProcessorLevel level, const AlignedBlock& plane,
                  int32_t column, int32_t height) {
    const KernelTable& k = kKernelTable;
    float* lineA = workspace.lineA.start;
    float* lineB = workspace.lineB.start;
    float* lineWork = workspace.lineWork.start;
    const float* source = plane.start + column;

    for (int32_t r = 0; r < height; ++r) lineA[r] = source[static_cast<intptr_t>(r) * kLineLength];
    for (int32_t r = height; r < kLineLength; ++r) lineA[r] = 0.0f;

    k.D4Analyze[level](lineA, kLineLength, lineB);
    k.D4SynthesizeLowShifted[level](lineB, kHalf, lineWork);
    k.D4Analyze[level](lineWork, kLineLength, lineA);
    for (int32_t r = kHalf; r < kLineLength; ++r) {
        lineA[r] = 0.0f;
        lineB[r] = 0.0f;
    }
    k.D4Synthesize[level](lineA, lineA + kHalf, kHalf, lineWork);
    k.D4AnalyzeLowShifted[level](lineWork, kLineLength, lineB);
    k.D4Synthesize[level](lineB, lineB + kHalf, kHalf, lineA);

    float* target = plane.start + column;
    for (int32_t r = 0; r < height; ++r) target[static_cast<intptr_t>(r) * kLineLength] = lineA[r];
}

}  // namespace

void RemoveTemporalDots(Workspace& workspace, ProcessorLevel level, const FrameProcInfo* info,
                        const YcPixel* previous, const YcPixel* next, int32_t top, int32_t bottom,
                        int32_t left, int32_t right) {
    const KernelTable& k = kKernelTable;
    const int32_t width = info->width;
    const int32_t height = info->height;
    const intptr_t stride = info->stride;
    YcPixel* pixels = info->pixels;
    float* lineWork = workspace.lineWork.start;

    // The temporal detail image covers the whole padded frame, not only the region: the 2-D
    // filter of the region's border pixels needs the values around them.
    for (int32_t y = 0; y < height; ++y) {
        const intptr_t row = y * stride;
        float* detail = PlaneRow(workspace.planeA, y);
        TemporalDetailRow(previous + row, pixels + row, next + row, width, detail);
        for (int32_t x = width; x < kLineLength; ++x) detail[x] = 0.0f;
    }

    // Row split: planeB gets each row's analysis, planeA the analysis of the row's smooth part
    // delayed by one sample.
    for (int32_t y = 0; y < height; ++y) {
        float* r = PlaneRow(workspace.planeA, y);
        float* b = PlaneRow(workspace.planeB, y);
        k.D4Analyze[level](r, kLineLength, b);
        k.D4SynthesizeLowShifted[level](b, kHalf, lineWork);
        k.D4Analyze[level](lineWork, kLineLength, r);
    }

    for (int32_t column = kHalf; column < kLineLength; ++column) {
        SmoothColumn(workspace, level, workspace.planeA, column, height);
    }
    for (int32_t column = kHalf; column < kLineLength; ++column) {
        SmoothColumn(workspace, level, workspace.planeB, column, height);
    }

    // Row merge: bring the delayed smooth part back to its phase and join it with the row's own
    // (smoothed) detail half; planeA ends up holding the filtered detail image.
    for (int32_t y = 0; y < height; ++y) {
        float* r = PlaneRow(workspace.planeA, y);
        float* b = PlaneRow(workspace.planeB, y);
        k.D4Synthesize[level](r, r + kHalf, kHalf, lineWork);
        k.D4AnalyzeLowShifted[level](lineWork, kLineLength, b);
        k.D4Synthesize[level](b, b + kHalf, kHalf, r);
    }

    // Each pixel is rebuilt from its own current luma, which no write has reached yet, so the
    // write-back can go in place.
    if (left > right) return;
    for (int32_t y = top; y <= bottom; ++y) {
        const intptr_t row = y * stride + left;
        RebuildCurrentRow(previous + row, pixels + row, next + row, right - left + 1,
                          PlaneRow(workspace.planeA, y) + left);
    }
}

}  // namespace venthra
