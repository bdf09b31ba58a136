/*
 * Accumulates luma comparison figures frame by frame and builds per-pixel motion masks.
 * prepareDotMeasure designs the band-pass and sizes the line buffers, which compare then reuses
 * row by row. For each row it forms the signed luma difference, adds up its squares, band-passes
 * it and adds up the dot energy. The two addFrame overloads differ only in whether a mask splits
 * the totals into still and moving parts. findMotion thresholds frame differences and grows them
 * with a separable box.
 */
#include "tools/measure/dot_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/composite_sim/signal_filters.h"

namespace venthra {
namespace {

// Adds one frame to `whole`, and to `still` or `moving` pixel by pixel when a mask is given.
void compare(DotMeasure& measure, const Frame420& reference, const Frame420& test,
             const uint8_t* mask, LumaComparison& whole, LumaComparison* still,
             LumaComparison* moving) {
    const int w = reference.width;
    // The band-pass has no true value within half its length of either end of a line.
    const int margin = static_cast<int>(measure.band.size() / 2);
    for (int y = 0; y < reference.height; ++y) {
        const size_t rowStart = static_cast<size_t>(y) * w;
        const uint8_t* a = reference.y.data() + rowStart;
        const uint8_t* b = test.y.data() + rowStart;
        for (int x = 0; x < w; ++x) {
            const float d = static_cast<float>(b[x]) - static_cast<float>(a[x]);
            measure.difference[static_cast<size_t>(x)] = d;
            const double squared = static_cast<double>(d) * d;
            whole.squaredError += squared;
            if (mask) {
                LumaComparison& part = mask[rowStart + x] ? *moving : *still;
                part.squaredError += squared;
                part.samples += 1;
            }
        }
        // The whole picture counts every sample of a row, masked or not.
        whole.samples += w;
        filterLine(measure.difference.data(), measure.filtered.data(), w, measure.band);
        for (int x = margin; x < w - margin; ++x) {
            const double f = measure.filtered[static_cast<size_t>(x)];
            whole.dotSquared += f * f;
            whole.dotSamples += 1;
            if (mask) {
                LumaComparison& part = mask[rowStart + x] ? *moving : *still;
                part.dotSquared += f * f;
                part.dotSamples += 1;
            }
        }
    }
    // Still and moving each count the frame even when no pixel of it falls in them.
    ++whole.frames;
    if (mask) {
        ++still->frames;
        ++moving->frames;
    }
}

}  // namespace

void prepareDotMeasure(DotMeasure& measure, double cyclesPerPixel, int width) {
    // A half-width of 0.037 cycles a pixel is about 0.5 MHz at 13.5 MHz. The width given here must
    // match the frames passed to addFrame, because compare indexes the buffers by frame width.
    measure.band = designBandpass(cyclesPerPixel, 0.037, 41);
    measure.difference.assign(static_cast<size_t>(width), 0.0f);
    measure.filtered.assign(static_cast<size_t>(width), 0.0f);
}

void addFrame(DotMeasure& measure, const Frame420& reference, const Frame420& test,
              LumaComparison& totals) {
    compare(measure, reference, test, nullptr, totals, nullptr, nullptr);
}

void addFrame(DotMeasure& measure, const Frame420& reference, const Frame420& test,
              const std::vector<uint8_t>& moving, RegionComparison& totals) {
    compare(measure, reference, test, moving.data(), totals.whole, &totals.still, &totals.moving);
}

double lumaPsnr(const LumaComparison& totals) {
    if (totals.samples == 0) return std::numeric_limits<double>::quiet_NaN();
    if (totals.squaredError == 0) return std::numeric_limits<double>::infinity();
    // 10·log10(255²·N/Σd²). For example, every sample 10 codes off gives a mean square of 100 and
    // 10·log10(650.25) ≈ 28.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 * totals.samples / totals.squaredError);
}

double dotRms(const LumaComparison& totals) {
    // Returns zero when no sample lay inside the margins, for example in lines no wider than the
    // band-pass.
    return totals.dotSamples > 0 ? std::sqrt(totals.dotSquared / totals.dotSamples) : 0.0;
}

void findMotion(const Frame420* previous, const Frame420& current, const Frame420* next,
                std::vector<uint8_t>& scratch, std::vector<uint8_t>& moving) {
    const int w = current.width;
    const int h = current.height;
    const size_t pixels = current.y.size();
    scratch.assign(pixels, 0);
    moving.assign(pixels, 0);
    for (size_t i = 0; i < pixels; ++i) {
        const int here = current.y[i];
        // The uint8_t samples are promoted to int, so a negative difference is measured correctly.
        const bool before = previous && std::abs(previous->y[i] - here) > kMotionThreshold;
        const bool after = next && std::abs(next->y[i] - here) > kMotionThreshold;
        scratch[i] = before || after;
    }
    // Grown along the rows first, into `moving` as working space, then down the columns.
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = scratch.data() + static_cast<size_t>(y) * w;
        uint8_t* out = moving.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int low = std::max(0, x - kMotionGrowth);
            const int high = std::min(w - 1, x + kMotionGrowth);
            // Row pass: a pixel is set if any pixel within ±kMotionGrowth of it along the row is
            // set, with the span clipped at the line ends.
            out[x] = std::any_of(in + low, in + high + 1, [](uint8_t v) { return v != 0; });
        }
    }
    // The swap leaves the row-grown mask in `scratch` and hands `moving` back as output. The
    // column pass then ORs ±kMotionGrowth rows, so one changed pixel becomes a 5x5 square.
    scratch.swap(moving);
    for (int y = 0; y < h; ++y) {
        const int low = std::max(0, y - kMotionGrowth);
        const int high = std::min(h - 1, y + kMotionGrowth);
        uint8_t* out = moving.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            uint8_t any = 0;
            for (int r = low; r <= high; ++r) any |= scratch[static_cast<size_t>(r) * w + x];
            out[x] = any;
        }
    }
}

}  // namespace venthra
