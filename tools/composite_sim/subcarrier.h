// Where the colour subcarrier stands at every pixel of every frame, for NTSC and PAL, with the
// phase kept as an exact fraction of a cycle so that long clips never drift.
#pragma once

#include <cstdint>

#include "tools/y4m/y4m.h"

namespace venthra {

enum class ColourSystem { Ntsc, Pal };
enum class Sampling { Rec601, FourFsc };  // 13.5 MHz (720 active pixels) or 4 x subcarrier

constexpr double kNtscSubcarrierHz = 315.0e6 / 88.0;  // 3.579545... MHz: 227.5 cycles a line
// 283.75 cycles a line plus 25 Hz, so that one frame of 625 lines holds 177344.75 cycles and
// the phase comes back to the same place only every four frames.
constexpr double kPalSubcarrierHz = 4433618.75;

double subcarrierHz(ColourSystem system);
double samplingRateHz(ColourSystem system, Sampling sampling);
double subcarrierCyclesPerPixel(ColourSystem system, Sampling sampling);

// The phase at pixel x of a row is (rowStart + x * perPixel) mod denominator, in cycles over
// `denominator`.
struct CarrierTiming {
    int64_t denominator = 1;
    int64_t perPixel = 0;
};

CarrierTiming carrierTiming(ColourSystem system, Sampling sampling);

// Phase of the first pixel of row `row` of frame `frame` (frames counted from the start of the
// clip), in 1/denominator cycles. Every line starts a whole number of line periods after the
// one before, also across the field boundary: the lower field's rows 263 (NTSC) or 313 (PAL)
// lines after the upper field's when the upper comes first, the upper's 262 or 312 after the
// lower's otherwise.
int64_t rowStartPhase(ColourSystem system, Sampling sampling, FieldOrder scan, long frame, int row);

// The subcarrier phase in cycles within [0, 1) at pixel x of row `row` of frame `frame`.
double subcarrierPhase(ColourSystem system, Sampling sampling, FieldOrder scan, long frame, int row,
                       int x);

// PAL sends V with its sign switched on every other line, so that a phase error turns into a
// hue error of opposite sign on neighbouring lines, which the eye averages out. +1 or -1; NTSC
// never switches.
int vSwitchSign(ColourSystem system, FieldOrder scan, long frame, int row);

}  // namespace venthra
