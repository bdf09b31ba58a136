// The row filters of the adaptive mode's decision, in 32-bit integers: a low-pass along a row
// that passes neither NTSC's nor PAL's dots, the sum over nine samples of a row (one side of
// the square the measures are summed over), and the share of the temporal pass's change a
// pixel takes for its score. Every form gives exactly the reference forms' values: the
// arithmetic is integer, and no sum leaves 32 bits for the values the decision hands them.
#pragma once

#include <cstdint>

namespace venthra {

// The filters read up to this many samples before a row's first and after its last: a row
// handed to them is padded (the decision repeats its end samples there).
inline constexpr int32_t kDecisionRowPad = 4;

// out[x] = row[x-3] + 2 row[x-2] + 3 row[x-1] + 3 row[x] + 2 row[x+1] + row[x+2], x in
// [0, width): a box of three samples (zero at a third of a cycle a pixel) after a box of four
// (zero at a quarter), twelve times the mean.
using LowPassRowFn = void (*)(const int32_t* row, int32_t width, int32_t* out);
// out[x] = row[x-4] + ... + row[x+4], x in [0, width).
using SquareRowSumFn = void (*)(const int32_t* row, int32_t width, int32_t* out);

// The share taken rises from none at score `start` to all (kShareFull) at start + 2^shift,
// in kShareFull steps, rounded to the nearest step; shift 7 .. 30, and start + 2^shift and
// every score - start representable in 32 bits.
inline constexpr int32_t kShareFull = 64;
struct ShareRamp {
    int32_t start;
    int32_t shift;
};
// taken[x] = (clamp(score[x] - start, 0, 2^shift) + 2^(shift-7)) >> (shift - 6), x in
// [0, count).
using ShareFromScoreFn = void (*)(const int32_t* score, int32_t count, ShareRamp ramp,
                                  uint8_t* taken);

// One level's forms. Each takes any width (count) from 1 to the longest line, needs no
// alignment, writes out[0 .. width) (taken[0 .. count)) and nothing else, and reads nothing
// beyond the padding.
struct DecisionRowKernels {
    LowPassRowFn LowPassRow;
    SquareRowSumFn SquareRowSum;
    ShareFromScoreFn ShareFromScore;
};

void LowPassRowReference(const int32_t* row, int32_t width, int32_t* out);
void SquareRowSumReference(const int32_t* row, int32_t width, int32_t* out);
void ShareFromScoreReference(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken);
extern const DecisionRowKernels kDecisionRowsReference;

// Four samples an instruction (x86-64, where SSE2 is always there).
void LowPassRowSse2(const int32_t* row, int32_t width, int32_t* out);
void SquareRowSumSse2(const int32_t* row, int32_t width, int32_t* out);
void ShareFromScoreSse2(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken);
extern const DecisionRowKernels kDecisionRowsSse2;

// Eight (AVX2) and sixteen (AVX-512 F and BW) samples an instruction, x86-64 Linux builds only,
// beside the batch kernel sets.
void LowPassRowAvx2(const int32_t* row, int32_t width, int32_t* out);
void SquareRowSumAvx2(const int32_t* row, int32_t width, int32_t* out);
void ShareFromScoreAvx2(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken);
extern const DecisionRowKernels kDecisionRowsAvx2;
void LowPassRowAvx512(const int32_t* row, int32_t width, int32_t* out);
void SquareRowSumAvx512(const int32_t* row, int32_t width, int32_t* out);
void ShareFromScoreAvx512(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken);
extern const DecisionRowKernels kDecisionRowsAvx512;

}  // namespace venthra
