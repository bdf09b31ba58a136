// The temporal pass: an image of every pixel's temporal detail value, filtered in two
// dimensions so that what is fine both along the rows and down the columns goes, and each
// region pixel rebuilt around its filtered value.
#include "kernels/batch_kernel_set.h"
#include "passes/delayed_transform.h"
#include "passes/passes.h"
#include "passes/temporal_pass_batched.h"

namespace venthra {
namespace {

constexpr int32_t kHalf = kLineLength / 2;
constexpr int32_t kColumnBlock = 8;

ConstLumaView ReadOnlyView(const LumaView& view) {
    return ConstLumaView{view.luma, view.rowStep, view.sampleStep};
}

float* PlaneRow(float* plane, int32_t y) {
    return plane + static_cast<intptr_t>(y) * kLineLength;
}

// A column of the block goes into the scratch as the approximation half of planeB's row t and,
// past kHalf samples, of row kColumnBlock + t: sample r of a column lies ScratchOffset(r) floats
// after its start.
constexpr ptrdiff_t kScratchTail = ptrdiff_t{kColumnBlock} * kLineLength - kHalf;

ptrdiff_t ScratchOffset(int32_t r) {
    return r < kHalf ? r : kScratchTail + r;
}

// A low-pass down one column of rows 0 .. height-1, handed over in the scratch and smoothed in
// place: the same kernel sequence as one line of the line pass, with both detail bands cleared
// outright instead of searched for the dot pattern.
void SmoothColumn(const KernelSet& k, const Workspace& workspace, float* column, int32_t height) {
    float* lineA = workspace.lineA;
    float* lineB = workspace.lineB;
    float* lineWork = workspace.lineWork;
    const int32_t head = height < kHalf ? height : kHalf;

    for (int32_t r = 0; r < head; ++r) lineA[r] = column[r];
    for (int32_t r = kHalf; r < height; ++r) lineA[r] = column[kScratchTail + r];
    for (int32_t r = height; r < kLineLength; ++r) lineA[r] = 0.0f;

    DelayedAnalysis(k, lineA, lineB, lineWork);
    for (int32_t r = kHalf; r < kLineLength; ++r) {
        lineA[r] = 0.0f;
        lineB[r] = 0.0f;
    }
    DelayedSynthesis(k, lineA, lineB, lineWork);

    for (int32_t r = 0; r < head; ++r) column[r] = lineA[r];
    for (int32_t r = kHalf; r < height; ++r) column[kScratchTail + r] = lineA[r];
}

// Smooths columns 512 .. 1023 of the plane, in ascending order. Plane rows lie 4 KiB apart, so
// reading a column float by float would miss the cache on every row; instead a block of
// adjacent columns is moved, a cache line per row, into the approximation half of planeB's
// first rows, smoothed there one column at a time and moved back. That half is free scratch
// from the end of the row split until the row merge rewrites it (before reading it), and a
// column uses rows below the frame's height only, so every buffer ends the call as if the
// columns had been read in place.
void SmoothDetailColumns(const KernelSet& k, const Workspace& workspace, float* plane,
                         int32_t height) {
    const int32_t block = height < kColumnBlock ? height : kColumnBlock;
    float* scratch = workspace.planeB;  // column t of the block starts at row t
    for (int32_t first = kHalf; first < kLineLength; first += block) {
        const int32_t columns = (kLineLength - first < block) ? kLineLength - first : block;
        for (int32_t r = 0; r < height; ++r) {
            const float* source = PlaneRow(plane, r) + first;
            float* target = scratch + ScratchOffset(r);
            for (int32_t t = 0; t < columns; ++t) target[t * kLineLength] = source[t];
        }
        for (int32_t t = 0; t < columns; ++t) {
            SmoothColumn(k, workspace, scratch + t * kLineLength, height);
        }
        for (int32_t r = 0; r < height; ++r) {
            const float* source = scratch + ScratchOffset(r);
            float* target = PlaneRow(plane, r) + first;
            for (int32_t t = 0; t < columns; ++t) target[t] = source[t * kLineLength];
        }
    }
}

}  // namespace

void RemoveTemporalDots(const LumaFrame& frame, const ProcessRegion& region, const KernelSet& k,
                        const Workspace& workspace, const ConstLumaView* input) {
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    // The same bytes from batches of lines, where the level has batch kernels and the frame is
    // tall enough for the batches to fit beside the detail image.
    if (k.batch != nullptr && TemporalBatchesFit(frame.height, k.batch->lanes)) {
        RemoveTemporalDotsBatched(frame, region, *k.batch, workspace, input);
        return;
    }
#endif
    const ConstLumaView source = input != nullptr ? *input : ReadOnlyView(frame.current);
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    float* lineWork = workspace.lineWork;

    // The temporal detail image covers the whole padded frame, not only the region: the 2-D
    // filter of the region's border pixels needs the values around them.
    for (int32_t y = 0; y < height; ++y) {
        float* detail = PlaneRow(workspace.planeA, y);
        k.TemporalDetailRow(frame.previous.row(y), source.row(y), frame.next.row(y), width, detail);
        for (int32_t x = width; x < kLineLength; ++x) detail[x] = 0.0f;
    }

    // Row split: planeB gets each row's analysis, planeA the analysis of the row's smooth part
    // delayed by one sample.
    for (int32_t y = 0; y < height; ++y) {
        DelayedAnalysis(k, PlaneRow(workspace.planeA, y), PlaneRow(workspace.planeB, y), lineWork);
    }

    SmoothDetailColumns(k, workspace, workspace.planeA, height);
    SmoothDetailColumns(k, workspace, workspace.planeB, height);

    // Row merge: bring the delayed smooth part back to its phase and join it with the row's own
    // (smoothed) detail half; planeA ends up holding the filtered detail image.
    for (int32_t y = 0; y < height; ++y) {
        DelayedSynthesis(k, PlaneRow(workspace.planeA, y), PlaneRow(workspace.planeB, y), lineWork);
    }

    // Each pixel is rebuilt from its own current luma, which no write has reached yet, so the
    // write-back can go in place; from `input`, each row is copied where it goes first.
    const bool rebuilds = region.left <= region.right;
    for (int32_t y = 0; y < height; ++y) {
        if (input != nullptr) CopyLumaRow(*input, frame.current, y, width);
        if (!rebuilds || y < region.top || y > region.bottom) continue;
        k.RebuildCurrentRow(frame.previous.row(y, region.left), frame.current.row(y, region.left),
                            frame.next.row(y, region.left), region.right - region.left + 1,
                            PlaneRow(workspace.planeA, y) + region.left);
    }
}

}  // namespace venthra
