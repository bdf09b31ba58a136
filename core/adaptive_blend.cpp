#include "core/adaptive_blend.h"

#include <algorithm>

#include "frame/workspace.h"

namespace venthra {
namespace {

// The share taken goes from none to all over 2^17 units of the score, which is in units of 96
// luma steps (kernels/decision_lanes.h) summed over the square: about 28 luma steps, or under
// two 8-bit codes. A power of two, so that the share is a shift.
constexpr ShareRamp kRamp{0, 17};
static_assert(kTakenFull == 64);

// The measures are summed over the square of this radius around a pixel: along the row by
// SquareRowSum, down the columns here. A 7x7 square rather than 9x9 takes the temporal pass's
// cleaning closer to moving objects (still parts of the moving scenes 0.5-1 dB cleaner)
// without harming the clean ones more.
constexpr int32_t kMeasureRadius = kSquareRadius;

enum Measure { kGain, kMotion, kMeasureCount };

// A row with kDecisionRowPad samples before it and after it, where the row filters read.
struct PaddedRow {
    int32_t samples[kLineLength + 2 * kDecisionRowPad];
    int32_t* row() { return samples + kDecisionRowPad; }
};

// Repeats the end samples into the padding.
void PadEnds(PaddedRow& padded, int32_t width) {
    int32_t* row = padded.row();
    for (int32_t k = 1; k <= kDecisionRowPad; ++k) {
        row[-k] = row[0];
        row[width - 1 + k] = row[width - 1];
    }
}

// The rows the decision streams through, in AdaptivePlanes::decisionRows: the input's two
// motion differences low-passed, row r in slot r % kMotionLines while the measures of the
// lines around it need it; each measure summed along its rows, row r in slot r % kSquareRows
// while the squares of the rows around it need it; each measure's sums over the square of the
// row being decided, slid down a row at a time; that row's scores.
constexpr int32_t kSquareRows = 2 * kMeasureRadius + 2;  // rows y-3 .. y+4 while y is decided
struct DecisionRows {
    int32_t* lowAlong;   // next - previous, low-passed
    int32_t* lowAcross;  // 2 current - previous - next, low-passed
    int32_t* square[kMeasureCount];
    int32_t* columnSums[kMeasureCount];
    int32_t* score;
};
constexpr size_t kDecisionRowCount =
    2 * kMotionLines + kMeasureCount * kSquareRows + kMeasureCount + 1;

DecisionRows CarveRows(int32_t* start) {
    DecisionRows rows{};
    int32_t* next = start;
    const auto take = [&](int32_t count) {
        int32_t* taken = next;
        next += static_cast<size_t>(count) * kLineLength;
        return taken;
    };
    rows.lowAlong = take(kMotionLines);
    rows.lowAcross = take(kMotionLines);
    for (int32_t m = 0; m < kMeasureCount; ++m) rows.square[m] = take(kSquareRows);
    for (int32_t m = 0; m < kMeasureCount; ++m) rows.columnSums[m] = take(1);
    rows.score = take(1);
    return rows;
}

int32_t* MotionSlot(int32_t* ring, int32_t row) {
    return ring + static_cast<size_t>(row % kMotionLines) * kLineLength;
}
int32_t* SquareSlot(int32_t* ring, int32_t row) {
    return ring + static_cast<size_t>(row % kSquareRows) * kLineLength;
}

// Row y of a view as contiguous luma: the view's own samples where they are, else copied into
// `copy`.
const int16_t* LumaRow(const ConstLumaView& view, int32_t y, int32_t width, int16_t* copy) {
    if (view.sampleStep == 1) return &view.at(0, y);
    for (int32_t x = 0; x < width; ++x) copy[x] = view.at(x, y);
    return copy;
}

// Low-passes input row r's motion differences into their rings.
void LowPassMotion(const AdaptiveSources& s, const DecisionRows& rows, const DecisionRowKernels& k,
                   int32_t r) {
    const int32_t width = s.width;
    int16_t copies[3][kLineLength];
    PaddedRow along, across;
    k.MotionDifferencesRow(LumaRow(s.previous, r, width, copies[0]),
                           LumaRow(s.input, r, width, copies[1]),
                           LumaRow(s.next, r, width, copies[2]), width, along.row(), across.row());
    PadEnds(along, width);
    PadEnds(across, width);
    k.LowPassRow(along.row(), width, MotionSlot(rows.lowAlong, r));
    k.LowPassRow(across.row(), width, MotionSlot(rows.lowAcross, r));
}

// Row y's measures, each summed along the row into its ring. The low-passed motion rows
// around y must be in their rings.
void SquareSumMeasures(const AdaptiveSources& s, const DecisionRows& rows,
                       const DecisionRowKernels& k, int32_t y) {
    const int32_t width = s.width;
    int16_t copies[2][kLineLength];
    PaddedRow change;
    k.ChangeRow(LumaRow(s.temporalOutput, y, width, copies[0]),
                LumaRow(s.lineOutput, y, width, copies[1]), width, change.row());
    PadEnds(change, width);
    int32_t lowChange[kLineLength];
    k.LowPassRow(change.row(), width, lowChange);

    MeasureSources sources{};
    for (int32_t line = 0; line < kMotionLines; ++line) {
        const int32_t r = std::clamp(y - kMotionLinesBefore + line, 0, s.height - 1);
        sources.along[line] = MotionSlot(rows.lowAlong, r);
        sources.across[line] = MotionSlot(rows.lowAcross, r);
    }
    sources.change = change.row();
    sources.lowChange = lowChange;
    PaddedRow measures[kMeasureCount];
    k.MeasureRow(sources, width, MeasureRows{measures[kGain].row(), measures[kMotion].row()});
    for (int32_t m = 0; m < kMeasureCount; ++m) {
        PadEnds(measures[m], width);
        k.SquareRowSum(measures[m].row(), width, SquareSlot(rows.square[m], y));
    }
}

// Row y of the composition, which must lie in its region.
void ComposeRow(const AdaptiveSources& s, const AdaptivePlanes& planes,
                const Composition& composition, const DecisionRowKernels& k, int32_t y) {
    const ProcessRegion& region = composition.region;
    const LumaView& output = composition.output;
    const int32_t count = region.right - region.left + 1;
    int16_t copies[3][kLineLength];
    const int16_t* line = LumaRow(s.lineOutput, y, s.width, copies[0]) + region.left;
    const int16_t* temporal = LumaRow(s.temporalOutput, y, s.width, copies[1]) + region.left;
    const uint8_t* taken = planes.taken + static_cast<size_t>(y) * s.width + region.left;
    if (output.sampleStep == 1) {
        k.ComposeRow(line, temporal, taken, count, &output.at(region.left, y));
    } else {
        k.ComposeRow(line, temporal, taken, count, copies[2]);
        for (int32_t x = 0; x < count; ++x) output.at(region.left + x, y) = copies[2][x];
    }
}

}  // namespace

size_t AdaptivePlanesBytes(size_t samples) {
    const size_t rounded = (samples + 7) / 8 * 8;  // keeps every plane 16-byte aligned
    return kDecisionRowCount * kLineLength * sizeof(int32_t) + rounded * (2 * sizeof(int16_t) + 1) +
           15;
}

AdaptivePlanes AdaptivePlanesInBlock(void* block, size_t samples) {
    const size_t planeSamples = (samples + 7) / 8 * 8;
    const auto address = reinterpret_cast<uintptr_t>(block);
    auto* start = reinterpret_cast<uint8_t*>((address + 15) & ~uintptr_t{15});
    AdaptivePlanes planes{};
    planes.samples = samples;
    planes.decisionRows = reinterpret_cast<int32_t*>(start);
    planes.input =
        reinterpret_cast<int16_t*>(planes.decisionRows + kDecisionRowCount * kLineLength);
    planes.lineOutput = planes.input + planeSamples;
    planes.taken = reinterpret_cast<uint8_t*>(planes.lineOutput + planeSamples);
    return planes;
}

// Streams down the frame: the input rows are low-passed two rows ahead of the measures that
// need them, the measures summed along their rows four rows ahead of the row decided, and the
// sums over the square's seven rows slid down with it. Rows past the frame's ends repeat its
// first and last rows, as the samples past a row's ends repeat its first and last.
void DecideTaken(const AdaptiveSources& s, const AdaptivePlanes& planes,
                 const DecisionRowKernels& k, const Composition* composition) {
    const int32_t width = s.width;
    const int32_t height = s.height;
    const DecisionRows rows = CarveRows(planes.decisionRows);
    int32_t lowPassed = 0;  // input rows low-passed so far
    int32_t squared = 0;    // rows whose measures are summed along the row so far
    const auto squareSumsThrough = [&s, &rows, &k, &lowPassed, &squared, height](int32_t last) {
        for (; squared <= last; ++squared) {
            const int32_t needed =
                std::min(squared + kMotionLines - 1 - kMotionLinesBefore, height - 1);
            for (; lowPassed <= needed; ++lowPassed) LowPassMotion(s, rows, k, lowPassed);
            SquareSumMeasures(s, rows, k, squared);
        }
    };

    squareSumsThrough(std::min(kMeasureRadius, height - 1));
    for (int32_t m = 0; m < kMeasureCount; ++m) {
        std::fill_n(rows.columnSums[m], width, 0);
        for (int32_t r = -kMeasureRadius; r <= kMeasureRadius; ++r) {
            const int32_t* square = SquareSlot(rows.square[m], std::clamp(r, 0, height - 1));
            for (int32_t x = 0; x < width; ++x) rows.columnSums[m][x] += square[x];
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t entering = std::min(y + kMeasureRadius + 1, height - 1);
        const int32_t leaving = std::max(y - kMeasureRadius, 0);
        squareSumsThrough(entering);
        k.ScoreRow(rows.columnSums[kGain], rows.columnSums[kMotion], width, rows.score);
        k.ShareFromScore(rows.score, width, kRamp, planes.taken + static_cast<size_t>(y) * width);
        // Row y of the temporal output was last read for the measures four rows ago: composing
        // it in place now changes nothing the decision still reads.
        if (composition != nullptr && y >= composition->region.top &&
            y <= composition->region.bottom) {
            ComposeRow(s, planes, *composition, k, y);
        }
        for (int32_t m = 0; m < kMeasureCount; ++m) {
            k.SlideColumnSums(rows.columnSums[m], SquareSlot(rows.square[m], entering),
                              SquareSlot(rows.square[m], leaving), width);
        }
    }
}

}  // namespace venthra
