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

// The measures are summed over the square of this radius around a pixel: down the columns here,
// along the rows by the share kernel. A 7x7 square rather than 9x9 takes the temporal pass's
// cleaning closer to moving objects (still parts of the moving scenes 0.5-1 dB cleaner)
// without harming the clean ones more.
constexpr int32_t kMeasureRadius = kSquareRadius;

enum Measure { kGain, kMotion, kMeasureCount };

// The rows the decision streams through, in AdaptivePlanes::decisionRows: the input's motion
// differences summed over the four lines of the row being measured, slid down a row at a time;
// that row's temporal change; each measure, row r in slot r % kSquareRows while the squares of
// the rows around it need it; each measure summed down the square's columns around the row
// being decided, slid down with it; that row's scores, spread along it. Every row has room for
// kDecisionRowPad samples before and
// after it (a cache line's worth, so that each row starts on one).
constexpr int32_t kSquareRows = 2 * kMeasureRadius + 2;  // rows y-3 .. y+4 while y is decided
constexpr int32_t kRowMargin = 16;
static_assert(kRowMargin >= kDecisionRowPad);
constexpr size_t kRowStride = kLineLength + 2 * kRowMargin;
struct DecisionRows {
    int32_t* along;   // next - previous
    int32_t* across;  // 2 current - previous - next
    int32_t* change;  // temporal - line
    int32_t* measures[kMeasureCount];
    int32_t* columnSums[kMeasureCount];
    int32_t* score;
};
constexpr size_t kDecisionRowCount = 3 + kMeasureCount * kSquareRows + kMeasureCount + 1;

DecisionRows CarveRows(int32_t* start) {
    DecisionRows rows{};
    int32_t* next = start + kRowMargin;
    const auto take = [&](int32_t count) {
        int32_t* taken = next;
        next += static_cast<size_t>(count) * kRowStride;
        return taken;
    };
    rows.along = take(1);
    rows.across = take(1);
    rows.change = take(1);
    for (int32_t m = 0; m < kMeasureCount; ++m) rows.measures[m] = take(kSquareRows);
    for (int32_t m = 0; m < kMeasureCount; ++m) rows.columnSums[m] = take(1);
    rows.score = take(1);
    return rows;
}

int32_t* SquareSlot(int32_t* ring, int32_t row) {
    return ring + static_cast<size_t>(row % kSquareRows) * kRowStride;
}

// Repeats a row's end samples into its padding, where the row filters read.
void PadEnds(int32_t* row, int32_t width) {
    for (int32_t k = 1; k <= kDecisionRowPad; ++k) {
        row[-k] = row[0];
        row[width - 1 + k] = row[width - 1];
    }
}

// Row y of a view as contiguous luma: the view's own samples where they are, else copied into
// `copy`.
const int16_t* LumaRow(const ConstLumaView& view, int32_t y, int32_t width, int16_t* copy) {
    if (view.sampleStep == 1) return &view.at(0, y);
    for (int32_t x = 0; x < width; ++x) copy[x] = view.at(x, y);
    return copy;
}

// Input row r (a row of the frame, past its ends its first or last) in the three frames.
struct InputRowCopies {
    int16_t samples[3][kLineLength];
};
InputRows InputRowsOf(const AdaptiveSources& s, int32_t r, InputRowCopies& copies) {
    r = std::clamp(r, 0, s.height - 1);
    return InputRows{LumaRow(s.previous, r, s.width, copies.samples[0]),
                     LumaRow(s.input, r, s.width, copies.samples[1]),
                     LumaRow(s.next, r, s.width, copies.samples[2])};
}

// Row y's measures into their rings; rows.along and rows.across must hold the sums of row y's
// four lines, padded.
void MeasureRow(const AdaptiveSources& s, const DecisionRows& rows, const DecisionRowKernels& k,
                int32_t y) {
    int16_t copies[2][kLineLength];
    k.ChangeRow(LumaRow(s.temporalOutput, y, s.width, copies[0]),
                LumaRow(s.lineOutput, y, s.width, copies[1]), s.width, rows.change);
    PadEnds(rows.change, s.width);
    k.MeasureRow(
        rows.change, rows.along, rows.across, s.width,
        MeasureRows{SquareSlot(rows.measures[kGain], y), SquareSlot(rows.measures[kMotion], y)});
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

// Every row and plane starts on a cache line, so that whole vectors of the rows that are not
// shifted along them never straddle two.
constexpr size_t kPlaneAlignment = 64;

size_t PlaneSamples(size_t samples) {
    return (samples + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
}

}  // namespace

size_t AdaptivePlanesBytes(size_t samples) {
    return kDecisionRowCount * kRowStride * sizeof(int32_t) +
           PlaneSamples(samples) * (2 * sizeof(int16_t) + 1) + kPlaneAlignment - 1;
}

AdaptivePlanes AdaptivePlanesInBlock(void* block, size_t samples) {
    const size_t planeSamples = PlaneSamples(samples);
    const auto address = reinterpret_cast<uintptr_t>(block);
    auto* start = reinterpret_cast<uint8_t*>((address + kPlaneAlignment - 1) &
                                             ~uintptr_t{kPlaneAlignment - 1});
    AdaptivePlanes planes{};
    planes.samples = samples;
    planes.decisionRows = reinterpret_cast<int32_t*>(start);
    planes.input = reinterpret_cast<int16_t*>(planes.decisionRows + kDecisionRowCount * kRowStride);
    planes.temporalOutput = planes.input + planeSamples;
    planes.taken = reinterpret_cast<uint8_t*>(planes.temporalOutput + planeSamples);
    return planes;
}

// Streams down the frame: the input's motion differences summed over four lines slid down
// with the row measured, the measures made four rows ahead of the row decided, and their sums
// down the square's seven rows slid down with it. Rows past the frame's ends repeat its first
// and last rows, as the samples past a row's ends repeat its first and last.
void DecideTaken(const AdaptiveSources& s, const AdaptivePlanes& planes,
                 const DecisionRowKernels& k, const Composition* composition) {
    const int32_t width = s.width;
    const int32_t height = s.height;
    const DecisionRows rows = CarveRows(planes.decisionRows);
    int32_t measured = 0;  // rows whose measures are in their rings
    const auto measureThrough = [&s, &rows, &k, &measured](int32_t last) {
        for (; measured <= last; ++measured) {
            InputRowCopies entering, leaving;
            const int32_t first = measured - kMotionLinesBefore;
            if (measured == 0) {
                // A line whose three rows are the current row alone adds no differences.
                std::fill_n(rows.along, s.width, 0);
                std::fill_n(rows.across, s.width, 0);
                for (int32_t line = 0; line < kMotionLines; ++line) {
                    const InputRows in = InputRowsOf(s, first + line, entering);
                    k.SlideMotionSums(in, InputRows{in.current, in.current, in.current}, s.width,
                                      rows.along, rows.across);
                }
            } else {
                k.SlideMotionSums(InputRowsOf(s, first + kMotionLines - 1, entering),
                                  InputRowsOf(s, first - 1, leaving), s.width, rows.along,
                                  rows.across);
            }
            PadEnds(rows.along, s.width);
            PadEnds(rows.across, s.width);
            MeasureRow(s, rows, k, measured);
        }
    };

    measureThrough(std::min(kMeasureRadius, height - 1));
    for (int32_t m = 0; m < kMeasureCount; ++m) {
        std::fill_n(rows.columnSums[m], width, 0);
        for (int32_t r = -kMeasureRadius; r <= kMeasureRadius; ++r) {
            const int32_t* measures = SquareSlot(rows.measures[m], std::clamp(r, 0, height - 1));
            for (int32_t x = 0; x < width; ++x) rows.columnSums[m][x] += measures[x];
        }
        PadEnds(rows.columnSums[m], width);
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t entering = std::min(y + kMeasureRadius + 1, height - 1);
        const int32_t leaving = std::max(y - kMeasureRadius, 0);
        measureThrough(entering);
        k.ScoreRow(rows.columnSums[kGain], rows.columnSums[kMotion], width, rows.score);
        PadEnds(rows.score, width);
        k.ShareRow(rows.score, width, kRamp, planes.taken + static_cast<size_t>(y) * width);
        // Row y of the two outputs was last read for the measures four rows ago: composing it
        // into either in place now changes nothing the decision still reads.
        if (composition != nullptr && y >= composition->region.top &&
            y <= composition->region.bottom) {
            ComposeRow(s, planes, *composition, k, y);
        }
        for (int32_t m = 0; m < kMeasureCount; ++m) {
            k.SlideColumnSums(rows.columnSums[m], SquareSlot(rows.measures[m], entering),
                              SquareSlot(rows.measures[m], leaving), width);
            PadEnds(rows.columnSums[m], width);
        }
    }
}

}  // namespace venthra
