#include "core/adaptive_blend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/workspace.h"

namespace venthra {
namespace {

// Every measure is summed over the square of this radius around a pixel. A 7x7 square rather
// than 9x9 takes the temporal pass's cleaning closer to moving objects (still parts of the
// moving scenes 0.5-1 dB cleaner) without harming the clean ones more.
constexpr int32_t kMeasureRadius = 3;
// The share taken goes from none to all over 2^17 units of the measures, which are in units
// of 96 luma steps (see DecideTaken) summed over the square: about 28 luma steps, or under
// two 8-bit codes. A power of two, so that the share is a shift.
constexpr int32_t kRampShift = 17;
constexpr int32_t kRampUnits = int32_t{1} << kRampShift;
static_assert(kTakenFull == 64);
// How much a unit of motion counts against a unit of the change's dots, in eighths. With this
// square and ramp, 7 changes the clean moving shapes by up to 2.6 dB more than the line passes
// alone do; 8 by 1.4 dB, but it leaves more dots in every moving scene (1.7 dB summed).
constexpr int32_t kMotionWeightEighths = 7;
// Lines y-1 .. y+2 go into the motion measures.
constexpr int32_t kMotionLines = 4;

// A row with kRowPad copies of its first sample before it and of its last after it, so that
// the filters below read past the ends without a test.
constexpr int32_t kRowPad = 4;
struct PaddedRow {
    int32_t samples[kLineLength + 2 * kRowPad];
    int32_t* row() { return samples + kRowPad; }
};

void PadEnds(PaddedRow& padded, int32_t width) {
    int32_t* row = padded.row();
    for (int32_t k = 1; k <= kRowPad; ++k) {
        row[-k] = row[0];
        row[width - 1 + k] = row[width - 1];
    }
}

void ViewRow(const ConstLumaView& view, int32_t y, int32_t width, PaddedRow& out) {
    int32_t* row = out.row();
    if (view.sampleStep == 1) {
        const int16_t* source = &view.at(0, y);
        for (int32_t x = 0; x < width; ++x) row[x] = source[x];
    } else {
        for (int32_t x = 0; x < width; ++x) row[x] = view.at(x, y);
    }
    PadEnds(out, width);
}

// A low-pass along a row that passes neither NTSC's nor PAL's dots: a box of three samples
// (zero at a third of a cycle a pixel) after a box of four (zero at a quarter), taps
// 1 2 3 3 2 1 over x-3 .. x+2, twelve times the mean.
void LowPassRow(PaddedRow& padded, int32_t width, int32_t* out) {
    const int32_t* p = padded.row();
    for (int32_t x = 0; x < width; ++x) {
        out[x] = p[x - 3] + 2 * p[x - 2] + 3 * p[x - 1] + 3 * p[x] + 2 * p[x + 1] + p[x + 2];
    }
}

// Each value replaced by the sum over the (2r+1) x (2r+1) square around it, r = kRowPad, the
// borders repeated.
void BoxSum(int32_t* plane, int32_t* scratch, int32_t width, int32_t height) {
    constexpr int32_t r = kMeasureRadius;
    static_assert(kMeasureRadius <= kRowPad);
    PaddedRow padded;
    for (int32_t y = 0; y < height; ++y) {
        std::copy_n(plane + static_cast<size_t>(y) * width, width, padded.row());
        PadEnds(padded, width);
        const int32_t* p = padded.row();
        int32_t* out = scratch + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            int32_t sum = 0;
            for (int32_t k = -r; k <= r; ++k) sum += p[x + k];
            out[x] = sum;
        }
    }
    // Down the columns a row at a time, the running sums of every column side by side.
    int32_t sums[kLineLength];
    std::fill_n(sums, width, 0);
    for (int32_t k = -r; k <= r; ++k) {
        const int32_t* row = scratch + static_cast<size_t>(std::clamp(k, 0, height - 1)) * width;
        for (int32_t x = 0; x < width; ++x) sums[x] += row[x];
    }
    for (int32_t y = 0; y < height; ++y) {
        std::copy_n(sums, width, plane + static_cast<size_t>(y) * width);
        const int32_t* entering =
            scratch + static_cast<size_t>(std::min(y + r + 1, height - 1)) * width;
        const int32_t* leaving = scratch + static_cast<size_t>(std::max(y - r, 0)) * width;
        for (int32_t x = 0; x < width; ++x) sums[x] += entering[x] - leaving[x];
    }
}

}  // namespace

size_t AdaptivePlanesBytes(size_t samples) {
    const size_t rounded = (samples + 7) / 8 * 8;  // keeps every plane 16-byte aligned
    const size_t lowRows = size_t{3} * kMotionLines * kLineLength;
    return rounded * (2 * sizeof(int16_t) + 3 * sizeof(int32_t) + 1) + lowRows * sizeof(int32_t) +
           15;
}

AdaptivePlanes AdaptivePlanesInBlock(void* block, size_t samples) {
    const size_t planeSamples = (samples + 7) / 8 * 8;
    const auto address = reinterpret_cast<uintptr_t>(block);
    auto* start = reinterpret_cast<uint8_t*>((address + 15) & ~uintptr_t{15});
    AdaptivePlanes planes{};
    planes.samples = samples;
    planes.motion = reinterpret_cast<int32_t*>(start);
    planes.gain = planes.motion + planeSamples;
    planes.scratch = planes.gain + planeSamples;
    planes.lowPrevious = planes.scratch + planeSamples;
    planes.lowNext = planes.lowPrevious + kMotionLines * kLineLength;
    planes.lowInput = planes.lowNext + kMotionLines * kLineLength;
    planes.input = reinterpret_cast<int16_t*>(planes.lowInput + kMotionLines * kLineLength);
    planes.lineOutput = planes.input + planeSamples;
    planes.taken = reinterpret_cast<uint8_t*>(planes.lineOutput + planeSamples);
    return planes;
}

void DecideTaken(const AdaptiveSources& s, const AdaptivePlanes& planes) {
    const int32_t width = s.width;
    const int32_t height = s.height;
    PaddedRow row;
    PaddedRow line;
    int32_t lowChange[kLineLength], sumPrevious[kLineLength], sumNext[kLineLength],
        sumInput[kLineLength];
    // The inputs low-passed along their rows, then summed over four lines: as the line-to-line
    // phase of the dots moves on by half a cycle (NTSC) or by a quarter or three quarters (PAL's
    // two colour components), four lines take them out as the row filter did. Row r of each
    // low-passed input is kept in slot r % 4 of its ring while the lines around it need it.
    const auto lowPassRows = [&](int32_t r) {
        const size_t slot = static_cast<size_t>(r % kMotionLines) * kLineLength;
        ViewRow(s.previous, r, width, row);
        LowPassRow(row, width, planes.lowPrevious + slot);
        ViewRow(s.next, r, width, row);
        LowPassRow(row, width, planes.lowNext + slot);
        ViewRow(s.input, r, width, row);
        LowPassRow(row, width, planes.lowInput + slot);
    };
    for (int32_t r = 0; r < 2 && r < height; ++r) lowPassRows(r);
    for (int32_t y = 0; y < height; ++y) {
        const size_t at = static_cast<size_t>(y) * width;
        if (y + 2 < height) lowPassRows(y + 2);
        size_t lines[kMotionLines];
        for (int32_t k = 0; k < kMotionLines; ++k) {
            const int32_t r = std::clamp(y - 1 + k, 0, height - 1);
            lines[k] = static_cast<size_t>(r % kMotionLines) * kLineLength;
        }
        const auto fourLines = [&](const int32_t* plane, int32_t* sum) {
            const int32_t* a = plane + lines[0];
            const int32_t* b = plane + lines[1];
            const int32_t* c = plane + lines[2];
            const int32_t* d = plane + lines[3];
            for (int32_t x = 0; x < width; ++x) sum[x] = a[x] + b[x] + c[x] + d[x];
        };
        fourLines(planes.lowPrevious, sumPrevious);
        fourLines(planes.lowNext, sumNext);
        fourLines(planes.lowInput, sumInput);
        // Every measure in units of 96 luma steps: the row filter gives twelve times the mean,
        // the four lines four times that, and the differences below double it.
        int32_t* motion = planes.motion + at;
        for (int32_t x = 0; x < width; ++x) {
            // The temporal pass mixes the three frames as about 0.30 cur + 0.30 prev + 0.40 next
            // where it acts, so what it does to a moving picture follows 2cur - prev - next far
            // more than next - prev: a steady pan changes next - prev a lot and is harmed
            // little. next - prev at half the weight of the other (not doubled into these
            // units) cleaned the pans and saturated scenes by 0.5-1.5 dB more; at a quarter the
            // clean moving shapes were harmed by up to 20 dB.
            const int32_t along = std::abs(sumNext[x] - sumPrevious[x]);
            const int32_t across = std::abs(2 * sumInput[x] - sumPrevious[x] - sumNext[x]);
            motion[x] = std::max(along, across);
        }
        ViewRow(s.temporalOutput, y, width, row);
        ViewRow(s.lineOutput, y, width, line);
        int32_t* change = row.row();
        for (int32_t x = -kRowPad; x < width + kRowPad; ++x) change[x] -= line.row()[x];
        LowPassRow(row, width, lowChange);
        for (int32_t x = 0; x < width; ++x) {
            planes.gain[at + x] =
                8 * (std::abs(12 * change[x] - lowChange[x]) - std::abs(lowChange[x]));
        }
    }
    BoxSum(planes.motion, planes.scratch, width, height);
    BoxSum(planes.gain, planes.scratch, width, height);
    // Local pointers: taken's bytes could otherwise alias the measures, and the loop would not
    // be vectorised.
    const int32_t* __restrict gain = planes.gain;
    const int32_t* __restrict motion = planes.motion;
    uint8_t* __restrict taken = planes.taken;
    const size_t samples = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < samples; ++i) {
        const int32_t score = gain[i] - (motion[i] >> 3) * kMotionWeightEighths;
        const int32_t clamped = std::clamp(score, 0, kRampUnits);
        taken[i] = static_cast<uint8_t>((clamped + (kRampUnits >> 7)) >> (kRampShift - 6));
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
