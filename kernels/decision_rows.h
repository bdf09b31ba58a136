// The row kernels of the adaptive mode's decision and composition, in 32-bit integers. The
// decision streams down the frame a row at a time (core/adaptive_blend.cpp): the input's motion
// differences are low-passed along their rows, the measures of a row made from them and from
// the temporal pass's change, summed along the row and down the columns over a square, and
// combined into a score that gives the share of the temporal pass's change a pixel takes.
//
// Every kernel is written once, for any number of lanes (kernels/decision_lanes.h, where the
// measures are defined); the reference forms are its one-sample instances and every vector
// form gives exactly their values. The arithmetic is integer and no sum leaves 32 bits for the
// values the decision hands the kernels (luma of 16 bits, and the sums made from it).
//
// Each kernel takes any width from 1 to the longest line, needs no alignment, writes its
// outputs' [0, width) and nothing else, and reads its inputs' [0, width) only, save the row
// filters, which read kDecisionRowPad samples before and after.
#pragma once

#include <cstdint>

namespace venthra {

// The row filters read up to this many samples before a row's first and after its last: a row
// handed to them is padded (the decision repeats its end samples there).
inline constexpr int32_t kDecisionRowPad = 4;
// Lines y-1 .. y+2 go into the motion measures of line y.
inline constexpr int32_t kMotionLines = 4;
inline constexpr int32_t kMotionLinesBefore = 1;

// along = next - previous, across = 2 current - previous - next.
using MotionDifferencesRowFn = void (*)(const int16_t* previous, const int16_t* current,
                                        const int16_t* next, int32_t width, int32_t* along,
                                        int32_t* across);
// change = temporal - line.
using ChangeRowFn = void (*)(const int16_t* temporal, const int16_t* line, int32_t width,
                             int32_t* change);
// out[x] = row[x-3] + 2 row[x-2] + 3 row[x-1] + 3 row[x] + 2 row[x+1] + row[x+2]: a box of
// three samples (zero at a third of a cycle a pixel) after a box of four (zero at a quarter),
// twelve times the mean. It passes neither NTSC's nor PAL's dots.
using LowPassRowFn = void (*)(const int32_t* row, int32_t width, int32_t* out);

// The rows one line's measures are made from: the low-passed motion differences of lines
// y-1 .. y+2 (the frame's first and last lines standing in for lines beyond them), and line
// y's temporal change with its low-pass.
struct MeasureSources {
    const int32_t* along[kMotionLines];
    const int32_t* across[kMotionLines];
    const int32_t* change;
    const int32_t* lowChange;
};
struct MeasureRows {
    int32_t* gain;
    int32_t* motion;
};
using MeasureRowFn = void (*)(const MeasureSources& sources, int32_t width, const MeasureRows& out);

// The measures are summed over a square of this radius around each pixel.
inline constexpr int32_t kSquareRadius = 3;
static_assert(kSquareRadius <= kDecisionRowPad);
// out[x] = row[x-3] + ... + row[x+3].
using SquareRowSumFn = void (*)(const int32_t* row, int32_t width, int32_t* out);
// sums[x] += entering[x] - leaving[x]: a column sum moved down a row.
using SlideColumnSumsFn = void (*)(int32_t* sums, const int32_t* entering, const int32_t* leaving,
                                   int32_t width);
// The score of each pixel from its measures summed over the square.
using ScoreRowFn = void (*)(const int32_t* gain, const int32_t* motion, int32_t width,
                            int32_t* score);

// The share taken rises from none at score `start` to all (kShareFull) at start + 2^shift,
// in kShareFull steps, rounded to the nearest step; shift 7 .. 30, and start + 2^shift and
// every score - start representable in 32 bits.
inline constexpr int32_t kShareFull = 64;
struct ShareRamp {
    int32_t start;
    int32_t shift;
};
// taken[x] = (clamp(score[x] - start, 0, 2^shift) + 2^(shift-7)) >> (shift - 6).
using ShareFromScoreFn = void (*)(const int32_t* score, int32_t width, ShareRamp ramp,
                                  uint8_t* taken);

// out[x] = line[x] + ((temporal[x] - line[x]) taken[x] + kShareFull / 2) / kShareFull (rounded
// down), as luma: its low 16 bits. out may be temporal itself.
using ComposeRowFn = void (*)(const int16_t* line, const int16_t* temporal, const uint8_t* taken,
                              int32_t width, int16_t* out);

// One level's forms.
struct DecisionRowKernels {
    MotionDifferencesRowFn MotionDifferencesRow;
    ChangeRowFn ChangeRow;
    LowPassRowFn LowPassRow;
    MeasureRowFn MeasureRow;
    SquareRowSumFn SquareRowSum;
    SlideColumnSumsFn SlideColumnSums;
    ScoreRowFn ScoreRow;
    ShareFromScoreFn ShareFromScore;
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
