#include "tools/composite_sim/subcarrier.h"

namespace venthra {
namespace {

// NTSC: 227.5 cycles a line, 525 lines a frame, so a row starts on a whole or a half cycle
// according to whether its line of the four-frame sequence is even or odd. The second field's
// lines start 263 lines after the first's when the upper field comes first, 262 otherwise,
// because every line, across the field boundary too, starts a whole line period after the last.
int ntscQuarterCycles(FieldOrder scan, long frame, int row) {
    long line = (frame % 4) * 525;
    if (scan == FieldOrder::Progressive) {
        line += row;
    } else {
        const bool upperRow = row % 2 == 0;
        if (scan == FieldOrder::TopFirst && !upperRow) line += 263;
        if (scan == FieldOrder::BottomFirst && upperRow) line += 262;
        line += row / 2;
    }
    return static_cast<int>(2 * (line % 2));
}

// PAL: the line of the four-frame sequence (0 to 2499, plus the rows of the frame) on which a
// row is sent. The lower field's lines start 313 lines after the upper field's, or the upper
// field's 312 after the lower's when the lower field comes first.
long palLine(FieldOrder scan, long frame, int row) {
    const long frameStart = (frame % 4) * 625;
    if (scan == FieldOrder::Progressive) return frameStart + row;
    const bool upperRow = row % 2 == 0;
    long offset = 0;
    if (scan == FieldOrder::TopFirst && !upperRow) offset = 313;
    if (scan == FieldOrder::BottomFirst && upperRow) offset = 312;
    return frameStart + offset + row / 2;
}

// 283.7516 cycles a line is 709379 / 2500; a line lasts 864 samples at 13.5 MHz, so a sample
// is 709379 / 2160000 of a cycle. At 4 x subcarrier the clock starts with each line.
constexpr int64_t kPalCyclesPerLineNumerator = 709379;
constexpr int64_t kPalCyclesPerLineDenominator = 2500;
constexpr int64_t kRec601SamplesPerPalLine = 864;

}  // namespace

double subcarrierHz(ColourSystem system) {
    return system == ColourSystem::Pal ? kPalSubcarrierHz : kNtscSubcarrierHz;
}

double samplingRateHz(ColourSystem system, Sampling sampling) {
    return sampling == Sampling::FourFsc ? 4.0 * subcarrierHz(system) : 13.5e6;
}

double subcarrierCyclesPerPixel(ColourSystem system, Sampling sampling) {
    const CarrierTiming timing = carrierTiming(system, sampling);
    return static_cast<double>(timing.perPixel) / static_cast<double>(timing.denominator);
}

CarrierTiming carrierTiming(ColourSystem system, Sampling sampling) {
    if (sampling == Sampling::FourFsc) {
        if (system == ColourSystem::Ntsc) return {4, 1};
        return {4 * kPalCyclesPerLineDenominator, kPalCyclesPerLineDenominator};
    }
    if (system == ColourSystem::Ntsc) return {528, 140};  // 35/132 of a cycle a pixel
    return {kRec601SamplesPerPalLine * kPalCyclesPerLineDenominator, kPalCyclesPerLineNumerator};
}

int64_t rowStartPhase(ColourSystem system, Sampling sampling, FieldOrder scan, long frame,
                      int row) {
    const CarrierTiming timing = carrierTiming(system, sampling);
    if (system == ColourSystem::Ntsc) {
        return ntscQuarterCycles(scan, frame, row) * (timing.denominator / 4);
    }
    const int64_t line = palLine(scan, frame, row);
    const int64_t perLine = sampling == Sampling::FourFsc
                                ? 4 * kPalCyclesPerLineNumerator
                                : kRec601SamplesPerPalLine * kPalCyclesPerLineNumerator;
    return (line * perLine) % timing.denominator;
}

double subcarrierPhase(ColourSystem system, Sampling sampling, FieldOrder scan, long frame, int row,
                       int x) {
    const CarrierTiming timing = carrierTiming(system, sampling);
    const int64_t start = rowStartPhase(system, sampling, scan, frame, row);
    return static_cast<double>((start + x * timing.perPixel) % timing.denominator) /
           static_cast<double>(timing.denominator);
}

int vSwitchSign(ColourSystem system, FieldOrder scan, long frame, int row) {
    if (system == ColourSystem::Ntsc) return 1;
    return palLine(scan, frame, row) % 2 == 0 ? 1 : -1;
}

}  // namespace venthra
