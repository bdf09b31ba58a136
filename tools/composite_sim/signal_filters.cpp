/*
 * Designs symmetric FIR kernels by the windowed-sinc method and runs them along one line of
 * samples. Both designers start from the same Hann-windowed sinc, scaled so its taps sum to one.
 * The band-pass shifts that low-pass to the centre frequency by cosine modulation, removes its DC
 * response and rescales it to unit gain at the centre. filterLine convolves a line with any such
 * kernel, using a direct path in the interior and clamped indices near the ends.
 */
#include "tools/composite_sim/signal_filters.h"

#include <algorithm>
#include <cmath>

namespace venthra {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Ideal low-pass response sin(2π·cutoff·t)/(πt) centred on tap taps/2, tapered by a Hann window.
// The (k+1)/(taps+1) form keeps both end taps nonzero: for 41 taps, k=0 gives a window of
// 0.5−0.5·cos(2π/42) ≈ 0.0056.
std::vector<double> windowedSinc(double cutoff, int taps) {
    std::vector<double> h(static_cast<size_t>(taps));
    const int middle = taps / 2;
    double sum = 0.0;
    for (int k = 0; k < taps; ++k) {
        const double t = k - middle;
        // At t=0 the sinc's limit 2·cutoff is used in place of 0/0.
        const double sinc = t == 0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * t) / (kPi * t);
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * (k + 1) / (taps + 1));
        h[static_cast<size_t>(k)] = sinc * window;
        sum += h[static_cast<size_t>(k)];
    }
    for (double& v : h) v /= sum;
    return h;
}

std::vector<float> toFloat(const std::vector<double>& h) {
    return std::vector<float>(h.begin(), h.end());
}

}  // namespace

std::vector<float> designLowpass(double cutoff, int taps) {
    return toFloat(windowedSinc(cutoff, taps));
}

std::vector<float> designBandpass(double centre, double halfWidth, int taps) {
    const std::vector<double> low = windowedSinc(halfWidth, taps);
    const int middle = taps / 2;
    std::vector<double> band(low.size());
    double dc = 0.0;
    for (int k = 0; k < taps; ++k) {
        // Multiplying by 2·cos moves a copy of the low-pass response to +centre and another to
        // −centre, each with gain near one.
        band[static_cast<size_t>(k)] =
            2.0 * low[static_cast<size_t>(k)] * std::cos(2.0 * kPi * centre * (k - middle));
        dc += band[static_cast<size_t>(k)];
    }
    // The low-pass sums to one, so taking `dc` copies of it out leaves exactly nothing at DC.
    double gain = 0.0;
    for (int k = 0; k < taps; ++k) {
        band[static_cast<size_t>(k)] -= dc * low[static_cast<size_t>(k)];
        // Because the kernel is symmetric, the sum of h[k]·cos over the taps is its exact real
        // gain at `centre`. It is measured after the DC copies are removed, because the low-pass
        // still passes a little at `centre`.
        gain += band[static_cast<size_t>(k)] * std::cos(2.0 * kPi * centre * (k - middle));
    }
    for (double& v : band) v /= gain;
    // Rounding to float must not bring back a DC leak: put the float residue on the middle tap.
    std::vector<float> result = toFloat(band);
    float residue = 0.0f;
    for (float v : result) residue += v;
    // The kernel is symmetric, so adjusting the middle tap keeps it symmetric.
    result[static_cast<size_t>(middle)] -= residue;
    return result;
}

void filterLine(const float* in, float* out, int width, const std::vector<float>& taps) {
    const int count = static_cast<int>(taps.size());
    const int middle = count / 2;
    for (int x = 0; x < width; ++x) {
        float sum = 0.0f;
        // The fast path is taken only when every tap falls inside the line, from x−middle ≥ 0 to
        // x+middle ≤ width−1.
        if (x >= middle && x + middle < width) {
            const float* p = in + x - middle;
            for (int k = 0; k < count; ++k) sum += taps[static_cast<size_t>(k)] * p[k];
        } else {
            for (int k = 0; k < count; ++k) {
                // Clamping repeats the end sample. It also covers lines shorter than the kernel.
                const int at = std::clamp(x + k - middle, 0, width - 1);
                sum += taps[static_cast<size_t>(k)] * in[at];
            }
        }
        out[x] = sum;
    }
}

}  // namespace venthra
