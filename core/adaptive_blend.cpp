#include "core/adaptive_blend.h"

#include <algorithm>
#include <cstdlib>

#include "frame/workspace.h"

namespace venthra {
namespace {

// ---- The measures and the share ---------------------------------------------------------------
//
// Three measures of each pixel, each summed over the square of kMeasureRadius around it:
//   gain: the temporal pass's change at the dots' frequencies (the change less its low part
//     along the row), less its low part: what taking the change removes of dot crawl;
//   motion: how the input's low part changes from frame N-1 to frame N+1;
//   motionAcross: how the current frame's low part stands off the mean of its neighbours'.
// The low part of the input is its row low-pass summed over four lines, which passes neither
// system's dots: as the line-to-line phase of the dots moves on by half a cycle (NTSC) or by a
// quarter or three quarters (PAL's two colour components), four lines take them out as the row
// filter did. So neither NTSC's dots (the same in frames N-1 and N+1) nor PAL's (opposite
// there) count as motion. The share taken rises with the gain less 3/4 of the larger motion.

constexpr int32_t kMeasureRadius = 4;
static_assert(kMeasureRadius == kDecisionRowPad, "a square's rows are SquareRowSum's sums");
// The share taken goes from none to all over 2^18 units of the measures, which are in units
// of 96 luma steps (see MeasureRow) summed over the square: about 34 luma steps, or two 8-bit
// codes. A power of two, so that the share is a shift.
constexpr ShareRamp kRamp{0, 18};
static_assert(kTakenFull == 64);
// How much a unit of motion counts against a unit of the change's dots, in quarters: at 4 the
// clean moving scenes lost up to 7 dB more than the line passes alone cost them, at 3 under 1.
constexpr int32_t kMotionWeightQuarters = 3;
// Lines y-1 .. y+2 go into the motion measures.
constexpr int32_t kMotionLines = 4;
constexpr int32_t kMotionLinesBefore = 1;

enum Measure { kGain, kMotion, kMotionAcross, kMeasureCount };

inline int32_t Score(int32_t gain, int32_t motion, int32_t motionAcross) {
    const int32_t moving = std::max(motion, motionAcross);
    return gain - (moving >> 2) * kMotionWeightQuarters;
}

// ---- Rows --------------------------------------------------------------------------------------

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
// motion differences low-passed, rows r in slot r % kMotionLines while the measures of the
// lines around them need them; each measure summed along its rows, row r in slot
// r % kSquareRows while the squares of the rows around it need it; each measure's square sums
// for the row being decided, slid down a row at a time; that row's scores.
constexpr int32_t kSquareRows = 2 * kMeasureRadius + 2;  // rows y-4 .. y+5 while y is decided
struct DecisionRows {
    int32_t* lowMotion;  // next - previous, low-passed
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
    rows.lowMotion = take(kMotionLines);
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

// Row r of next - previous and of 2 current - previous - next, padded.
void MotionDifferences(const AdaptiveSources& s, int32_t r, PaddedRow& motion, PaddedRow& across) {
    const int32_t width = s.width;
    int32_t* __restrict d = motion.row();
    int32_t* __restrict a = across.row();
    if (s.previous.sampleStep == 1 && s.input.sampleStep == 1 && s.next.sampleStep == 1) {
        const int16_t* p = &s.previous.at(0, r);
        const int16_t* c = &s.input.at(0, r);
        const int16_t* n = &s.next.at(0, r);
        for (int32_t x = 0; x < width; ++x) {
            d[x] = n[x] - p[x];
            a[x] = 2 * c[x] - p[x] - n[x];
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t p = s.previous.at(x, r), c = s.input.at(x, r), n = s.next.at(x, r);
            d[x] = n - p;
            a[x] = 2 * c - p - n;
        }
    }
    PadEnds(motion, width);
    PadEnds(across, width);
}

// Row y of the temporal pass's change, padded.
void TemporalChange(const AdaptiveSources& s, int32_t y, PaddedRow& change) {
    const int32_t width = s.width;
    int32_t* __restrict c = change.row();
    if (s.temporalOutput.sampleStep == 1 && s.lineOutput.sampleStep == 1) {
        const int16_t* t = &s.temporalOutput.at(0, y);
        const int16_t* l = &s.lineOutput.at(0, y);
        for (int32_t x = 0; x < width; ++x) c[x] = t[x] - l[x];
    } else {
        for (int32_t x = 0; x < width; ++x)
            c[x] = s.temporalOutput.at(x, y) - s.lineOutput.at(x, y);
    }
    PadEnds(change, width);
}

// Row y of the three measures, padded, each in units of 96 luma steps: the row filter gives
// twelve times the mean, the four lines four times that, and the doublings below make it 96.
// The low-passed motion rows around y must be in their rings.
void MeasureRow(const AdaptiveSources& s, const DecisionRows& rows, const DecisionRowKernels& k,
                int32_t y, PaddedRow (&measures)[kMeasureCount]) {
    const int32_t width = s.width;
    const int32_t* along[kMotionLines];
    const int32_t* across[kMotionLines];
    for (int32_t line = 0; line < kMotionLines; ++line) {
        const int32_t r = std::clamp(y - kMotionLinesBefore + line, 0, s.height - 1);
        along[line] = MotionSlot(rows.lowMotion, r);
        across[line] = MotionSlot(rows.lowAcross, r);
    }
    int32_t* __restrict motion = measures[kMotion].row();
    int32_t* __restrict motionAcross = measures[kMotionAcross].row();
    for (int32_t x = 0; x < width; ++x) {
        motion[x] = 2 * std::abs(along[0][x] + along[1][x] + along[2][x] + along[3][x]);
        motionAcross[x] = std::abs(across[0][x] + across[1][x] + across[2][x] + across[3][x]);
    }

    // The temporal pass's change, and its low part (twelve times its mean along the row).
    PaddedRow change;
    TemporalChange(s, y, change);
    const int32_t* c = change.row();
    int32_t lowChange[kLineLength];
    k.LowPassRow(c, width, lowChange);
    int32_t* __restrict gain = measures[kGain].row();
    for (int32_t x = 0; x < width; ++x) {
        gain[x] = 8 * (std::abs(12 * c[x] - lowChange[x]) - std::abs(lowChange[x]));
    }
    for (PaddedRow& measure : measures) PadEnds(measure, width);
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
// need them, the measures summed along their rows five rows ahead of the row decided, and the
// sums over the square's nine rows slid down with it. Rows past the frame's ends repeat its
// first and last rows, as the samples past a row's ends repeat its first and last.
void DecideTaken(const AdaptiveSources& s, const AdaptivePlanes& planes,
                 const DecisionRowKernels& k) {
    const int32_t width = s.width;
    const int32_t height = s.height;
    const DecisionRows rows = CarveRows(planes.decisionRows);

    int32_t lowPassed = 0;  // input rows low-passed so far
    const auto lowPassThrough = [&s, &k, &rows, &lowPassed, width](int32_t last) {
        PaddedRow motion, across;
        for (; lowPassed <= last; ++lowPassed) {
            MotionDifferences(s, lowPassed, motion, across);
            k.LowPassRow(motion.row(), width, MotionSlot(rows.lowMotion, lowPassed));
            k.LowPassRow(across.row(), width, MotionSlot(rows.lowAcross, lowPassed));
        }
    };
    int32_t squared = 0;  // rows whose measures are summed along the row so far
    const auto squareSumsThrough = [&s, &k, &rows, &squared, &lowPassThrough, width,
                                    height](int32_t last) {
        PaddedRow measures[kMeasureCount];
        for (; squared <= last; ++squared) {
            lowPassThrough(std::min(squared + kMotionLines - 1 - kMotionLinesBefore, height - 1));
            MeasureRow(s, rows, k, squared, measures);
            for (int32_t m = 0; m < kMeasureCount; ++m) {
                k.SquareRowSum(measures[m].row(), width, SquareSlot(rows.square[m], squared));
            }
        }
    };

    squareSumsThrough(std::min(kMeasureRadius, height - 1));
    for (int32_t m = 0; m < kMeasureCount; ++m) {
        int32_t* sums = rows.columnSums[m];
        std::fill_n(sums, width, 0);
        for (int32_t r = -kMeasureRadius; r <= kMeasureRadius; ++r) {
            const int32_t* square = SquareSlot(rows.square[m], std::clamp(r, 0, height - 1));
            for (int32_t x = 0; x < width; ++x) sums[x] += square[x];
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t entering = std::min(y + kMeasureRadius + 1, height - 1);
        const int32_t leaving = std::max(y - kMeasureRadius, 0);
        squareSumsThrough(entering);
        const int32_t* __restrict gain = rows.columnSums[kGain];
        const int32_t* __restrict motion = rows.columnSums[kMotion];
        const int32_t* __restrict motionAcross = rows.columnSums[kMotionAcross];
        int32_t* __restrict score = rows.score;
        for (int32_t x = 0; x < width; ++x) score[x] = Score(gain[x], motion[x], motionAcross[x]);
        k.ShareFromScore(score, width, kRamp, planes.taken + static_cast<size_t>(y) * width);
        for (int32_t m = 0; m < kMeasureCount; ++m) {
            int32_t* __restrict sums = rows.columnSums[m];
            const int32_t* __restrict in = SquareSlot(rows.square[m], entering);
            const int32_t* __restrict out = SquareSlot(rows.square[m], leaving);
            for (int32_t x = 0; x < width; ++x) sums[x] += in[x] - out[x];
        }
    }
}

void ComposeRegion(const AdaptiveSources& s, const AdaptivePlanes& planes,
                   const ProcessRegion& region, const LumaView& output) {
    for (int32_t y = region.top; y <= region.bottom; ++y) {
        const uint8_t* taken = planes.taken + static_cast<size_t>(y) * s.width;
        for (int32_t x = region.left; x <= region.right; ++x) {
            const int32_t line = s.lineOutput.at(x, y);
            const int32_t change = s.temporalOutput.at(x, y) - line;
            output.at(x, y) =
                static_cast<int16_t>(line + ((change * taken[x] + kTakenFull / 2) >> 6));
        }
    }
}

}  // namespace venthra
