// The row kernels of the adaptive mode's decision and composition, in 32-bit integers. The
// decision streams down the frame a row at a time (core/adaptive_blend.cpp): the input's motion
// differences summed down four lines, the measures of a row made from those sums and from the
// temporal pass's change, each low-passed along the row, summed down the columns and along the
// rows over a square, and combined into a score which, spread along the row, gives the share of
// the temporal pass's change a pixel takes.
//
// Every kernel is written once, for any number of lanes (kernels/decision_lanes.h, where the
// measures are defined); the reference forms are its one-sample instances and every vector
// form gives exactly their values. The arithmetic is integer and no sum leaves 32 bits for the
// values the decision hands the kernels (luma of 16 bits, and the sums made from it).
//
// Each kernel takes any width from 1 to the longest line, needs no alignment, writes its
// outputs' [0, width) and nothing else, and reads its inputs' [0, width) only, save the row
// filters, which read kDecisionRowPad samples before and after a row of 32-bit values: a row
// handed to them is padded (the decision repeats its end samples there).
#pragma once

#include <cstdint>

namespace venthra {

inline constexpr int32_t kDecisionRowPad = 3;
// Lines y-1 .. y+2 go into the motion measures of line y.
inline constexpr int32_t kMotionLines = 4;
inline constexpr int32_t kMotionLinesBefore = 1;

// One input line in the three frames.
struct InputRows {
    const int16_t* previous;
    const int16_t* current;
    const int16_t* next;
};
// The motion differences of a line are along = next - previous and
// across = 2 current - previous - next. Their sums over four lines move down a line:
// along[x] += along of `entering` - along of `leaving`, and the same for across. (A line whose
// three rows are one and the same has differences of zero: as `leaving`, it adds `entering`.)
using SlideMotionSumsFn = void (*)(const InputRows& entering, const InputRows& leaving,
                                   int32_t width, int32_t* along, int32_t* across);

// change = temporal - line.
using ChangeRowFn = void (*)(const int16_t* temporal, const int16_t* line, int32_t width,
                             int32_t* change);

// The low-pass along a row: low[x] = row[x-3] + 2 row[x-2] + 3 row[x-1] + 3 row[x] +
// 2 row[x+1] + row[x+2], a box of three samples (zero at a third of a cycle a pixel) after a
// box of four (zero at a quarter), twelve times the mean. It passes neither NTSC's nor PAL's
// dots.
//
// A line's two measures, from its temporal change and the sums of its four lines' motion
// differences, each low-passed (all three rows padded).
struct MeasureRows {
    int32_t* gain;
    int32_t* motion;
};
using MeasureRowFn = void (*)(const int32_t* change, const int32_t* along, const int32_t* across,
                              int32_t width, const MeasureRows& out);

// The measures are summed over a square of this radius around each pixel: down the columns by
// sliding sums, along the row by ShareRow.
inline constexpr int32_t kSquareRadius = 3;
static_assert(kSquareRadius <= kDecisionRowPad);
// sums[x] += entering[x] - leaving[x]: a column sum moved down a row.
using SlideColumnSumsFn = void (*)(int32_t* sums, const int32_t* entering, const int32_t* leaving,
                                   int32_t width);

// The share taken rises from none at score `start` to all (kShareFull) at start + 2^shift,
// in kShareFull steps, rounded to the nearest step; shift 7 .. 30, and start + 2^shift and
// every score - start representable in 32 bits.
inline constexpr int32_t kShareFull = 64;
struct ShareRamp {
    int32_t start;
    int32_t shift;
};
// From the measures' column sums (padded rows): each summed over x-3 .. x+3, and the score of
// the pixel made of the two.
using ScoreRowFn = void (*)(const int32_t* gainSums, const int32_t* motionSums, int32_t width,
                            int32_t* score);
// Each score is raised to the highest of the scores this many pixels either side along its row
// before it gives a share.
inline constexpr int32_t kScoreSpreadRadius = 2;
static_assert(kScoreSpreadRadius <= kDecisionRowPad);
// From the scores (a padded row): spread = the largest of score[x-2] .. score[x+2], and
// taken[x] = (clamp(spread - start, 0, 2^shift) + 2^(shift-7)) >> (shift - 6).
using ShareRowFn = void (*)(const int32_t* score, int32_t width, ShareRamp ramp, uint8_t* taken);

// out[x] = line[x] + ((temporal[x] - line[x]) taken[x] + kShareFull / 2) / kShareFull (rounded
// down), as luma: its low 16 bits. out may be line or temporal itself.
using ComposeRowFn = void (*)(const int16_t* line, const int16_t* temporal, const uint8_t* taken,
                              int32_t width, int16_t* out);

// One level's forms.
struct DecisionRowKernels {
    SlideMotionSumsFn SlideMotionSums;
    ChangeRowFn ChangeRow;
    MeasureRowFn MeasureRow;
    SlideColumnSumsFn SlideColumnSums;
    ScoreRowFn ScoreRow;
    ShareRowFn ShareRow;
    ComposeRowFn ComposeRow;
};

// The reference forms, one sample at a time: the definition.
extern const DecisionRowKernels kDecisionRowsReference;
// Four samples an instruction (x86-64, where SSE2 is always there).
extern const DecisionRowKernels kDecisionRowsSse2;
// Eight (AVX2) and sixteen (AVX-512F) samples an instruction: x86-64 Linux builds only, beside
// the batch kernel sets.
extern const DecisionRowKernels kDecisionRowsAvx2;
extern const DecisionRowKernels kDecisionRowsAvx512;

}  // namespace venthra
