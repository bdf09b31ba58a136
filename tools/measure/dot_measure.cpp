#include "tools/measure/dot_measure.h"

#include <cmath>
#include <limits>

#include "tools/composite_sim/signal_filters.h"

namespace venthra {

void prepareDotMeasure(DotMeasure& measure, double cyclesPerPixel, int width) {
    measure.band = designBandpass(cyclesPerPixel, 0.037, 41);
    measure.difference.assign(static_cast<size_t>(width), 0.0f);
    measure.filtered.assign(static_cast<size_t>(width), 0.0f);
}

void addFrame(DotMeasure& measure, const Frame420& reference, const Frame420& test,
              LumaComparison& totals) {
    const int w = reference.width;
    // The band-pass has no true value within half its length of either end of a line.
    const int margin = static_cast<int>(measure.band.size() / 2);
    for (int y = 0; y < reference.height; ++y) {
        const uint8_t* a = reference.y.data() + static_cast<size_t>(y) * w;
        const uint8_t* b = test.y.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const float d = static_cast<float>(b[x]) - static_cast<float>(a[x]);
            measure.difference[static_cast<size_t>(x)] = d;
            totals.squaredError += static_cast<double>(d) * d;
        }
        totals.samples += w;
        filterLine(measure.difference.data(), measure.filtered.data(), w, measure.band);
        for (int x = margin; x < w - margin; ++x) {
            const double f = measure.filtered[static_cast<size_t>(x)];
            totals.dotSquared += f * f;
            totals.dotSamples += 1;
        }
    }
    ++totals.frames;
}

double lumaPsnr(const LumaComparison& totals) {
    if (totals.squaredError == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * totals.samples / totals.squaredError);
}

double dotRms(const LumaComparison& totals) {
    return totals.dotSamples > 0 ? std::sqrt(totals.dotSquared / totals.dotSamples) : 0.0;
}

}  // namespace venthra
