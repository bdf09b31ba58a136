/*
 * Runs a clean 4:2:0 frame through a composite round trip: encode builds one float of signal per
 * pixel, decode splits it back into luma, U and V with a trap or a comb, and storeFrame turns
 * those back into 8-bit 4:2:0. prepareCodec must run first for the frame size and settings, since
 * it sizes the filters, carrier tables and every buffer the other steps index without checks. The
 * three steps share codec.signal, luma, u, v and the scratch lines lineA to lineC, so their order
 * matters. NTSC rows read four tables built once, while each PAL row's carrier is recomputed into
 * rowSin and rowCos.
 */
#include "tools/composite_sim/composite.h"

#include <algorithm>
#include <cmath>

#include "tools/composite_sim/signal_filters.h"

namespace venthra {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Tap count of every FIR that prepareCodec designs: the chroma lowpass and both chroma bands.
constexpr int kFilterTaps = 41;
// Half-width of the band the decoder takes as chroma. Narrower than the chroma itself, as in
// real traps: the outer sidebands of sharp colour edges stay in the luma.
constexpr double kDecoderBandHz = 0.8e6;
// After a comb the band only has to keep low luma detail out of the chroma, so it can take the
// whole chroma band: what still leaks is chroma that changed from one line to the next.
constexpr double kCombBandHz = 1.5e6;

// Rec.601 8-bit levels and the colour-difference weights of both systems.
constexpr double kLumaBlack = 16.0;
constexpr double kLumaSpan = 219.0;
constexpr double kChromaZero = 128.0;
// Turns a Cb offset from 128 into U in luma-span units; Cb's 224 codes cover B-Y's 1.772, times
// U's weight. kVPerCr does the same for Cr and V.
constexpr double kUPerCb = 0.492111 * 1.772 / 224.0;
constexpr double kVPerCr = 0.877283 * 1.402 / 224.0;

// Pixel phase as an exact fraction numerator / denominator of a cycle.
void pixelPhase(Sampling sampling, int x, long& numerator, long& denominator) {
    if (sampling == Sampling::FourFsc) {
        numerator = x % 4;
        denominator = 4;
    } else {
        numerator = (35L * x) % 132;
        denominator = 132;
    }
}

// Rounds half up, then clamps, so 235.5 gives 236, -3 gives 0 and 300 gives 255.
uint8_t toByte(float value) {
    const float rounded = std::floor(value + 0.5f);
    return static_cast<uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

// Each call advances the state by a fixed step and mixes it, so one seed always yields the same
// sequence.
uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits and adds half a step before dividing by 2^53, so the result is never 0 or
// 1 and the log in encode stays finite.
double uniformOpen(uint64_t& state) {
    return (static_cast<double>(splitMix(state) >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

// Chroma of frame row `row`, brought to every pixel: 4:2:0 samples sit between two luma
// columns and cover two rows.
void upsampleChroma(const std::vector<uint8_t>& plane, int width, int row, float scale,
                    float* out) {
    // Chroma row is row / 2. Each pixel weighs its own sample 3/4 and the neighbour on its side
    // 1/4, clamped at the edges: x = 0 takes line[0] alone, x = 5 mixes samples 2 and 3.
    const int chromaWidth = width / 2;
    const uint8_t* line = plane.data() + static_cast<size_t>(row / 2) * chromaWidth;
    for (int x = 0; x < width; ++x) {
        const int m = x / 2;
        const int neighbour = std::clamp(x % 2 == 0 ? m - 1 : m + 1, 0, chromaWidth - 1);
        const float value = 0.75f * line[m] + 0.25f * line[neighbour];
        out[x] = (value - static_cast<float>(kChromaZero)) * scale;
    }
}

// Pointers into the codec's tables plus the V sign: 1 for NTSC, the line's V-switch for PAL.
struct RowCarrier {
    const float* sine;
    const float* cosine;
    float vSign;
};

// The subcarrier along row `row`. NTSC rows start on quarter cycles and share four tables; a
// PAL row starts anywhere, so its carrier is worked out from the exact phase.
RowCarrier rowCarrier(CompositeCodec& codec, long frame, int row) {
    const CompositeSettings& s = codec.settings;
    const int64_t start = rowStartPhase(s.system, s.sampling, s.scan, frame, row);
    const CarrierTiming timing = carrierTiming(s.system, s.sampling);
    if (s.system == ColourSystem::Ntsc) {
        const int64_t q = start / (timing.denominator / 4);
        return {codec.sinTable[q].data(), codec.cosTable[q].data(), 1.0f};
    }
    int64_t phase = start;
    for (int x = 0; x < codec.width; ++x) {
        const double angle =
            2.0 * kPi * static_cast<double>(phase) / static_cast<double>(timing.denominator);
        codec.rowSin[static_cast<size_t>(x)] = static_cast<float>(std::sin(angle));
        codec.rowCos[static_cast<size_t>(x)] = static_cast<float>(std::cos(angle));
        phase = (phase + timing.perPixel) % timing.denominator;
    }
    return {codec.rowSin.data(), codec.rowCos.data(),
            static_cast<float>(vSwitchSign(s.system, s.scan, frame, row))};
}

// Noise state mixes seed and frame, so a rerun with the same seed repeats the same noise.
void encode(CompositeCodec& codec, long frame, const Frame420& clean) {
    const int w = codec.width;
    uint64_t noiseState =
        codec.settings.seed * 0x2545F4914F6CDD1DULL + static_cast<uint64_t>(frame);
    // Noise is converted from codes to signal units: noiseCodes 1.0 adds a standard deviation of
    // 1/219.
    const double noise = codec.settings.noiseCodes / kLumaSpan;
    for (int y = 0; y < codec.height; ++y) {
        upsampleChroma(clean.cb, w, y, static_cast<float>(kUPerCb), codec.lineA.data());
        filterLine(codec.lineA.data(), codec.lineB.data(), w, codec.chromaLowpass);
        // Must come before the V upsample, because the V-switch sign scales Cr there.
        const RowCarrier carrier = rowCarrier(codec, frame, y);
        upsampleChroma(clean.cr, w, y, carrier.vSign * static_cast<float>(kVPerCr),
                       codec.lineA.data());
        filterLine(codec.lineA.data(), codec.lineC.data(), w, codec.chromaLowpass);
        const float* sine = carrier.sine;
        const float* cosine = carrier.cosine;
        const uint8_t* luma = clean.y.data() + static_cast<size_t>(y) * w;
        float* out = codec.signal.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            // Black (16) maps to 0 and 235 to 1, plus U on the sine and V on the cosine.
            float value =
                (luma[x] - static_cast<float>(kLumaBlack)) / static_cast<float>(kLumaSpan) +
                codec.lineB[static_cast<size_t>(x)] * sine[x] +
                codec.lineC[static_cast<size_t>(x)] * cosine[x];
            if (noise > 0.0) {
                // Box-Muller: two uniforms give one normal sample.
                const double r = std::sqrt(-2.0 * std::log(uniformOpen(noiseState)));
                value +=
                    static_cast<float>(noise * r * std::cos(2.0 * kPi * uniformOpen(noiseState)));
            }
            out[x] = value;
        }
    }
}

void decode(CompositeCodec& codec, long frame) {
    const int w = codec.width;
    const int h = codec.height;
    const int fieldStep = codec.settings.scan == FieldOrder::Progressive ? 1 : 2;
    // PAL's comb partner is twice as far away, so its V-switch agrees with this line's.
    const int step = codec.settings.system == ColourSystem::Pal ? 2 * fieldStep : fieldStep;
    // A 20 dB trap keeps 1 - 0.1 = 0.9, leaving a tenth of the chroma band in the luma.
    const float trapRemoves =
        1.0f - static_cast<float>(std::pow(10.0, -codec.settings.notchDepthDb / 20.0));
    for (int y = 0; y < h; ++y) {
        const float* line = codec.signal.data() + static_cast<size_t>(y) * w;
        float* chroma = codec.lineB.data();
        float* luma = codec.luma.data() + static_cast<size_t>(y) * w;
        // The top rows have no partner above, so they take the one below. If that is past the last
        // row, the notch branch runs.
        int other = y - step >= 0 ? y - step : y + step;
        if (codec.settings.decoder == ChromaDecoder::Comb && other < h) {
            // The comb's other line carries the subcarrier in opposite phase: half the
            // difference is chroma wherever the colour did not change between the lines.
            const float* previous = codec.signal.data() + static_cast<size_t>(other) * w;
            for (int x = 0; x < w; ++x)
                codec.lineA[static_cast<size_t>(x)] = 0.5f * (line[x] - previous[x]);
            filterLine(codec.lineA.data(), chroma, w, codec.combBand);
            for (int x = 0; x < w; ++x) luma[x] = line[x] - chroma[x];
        } else {
            filterLine(line, chroma, w, codec.subcarrierBand);
            for (int x = 0; x < w; ++x) luma[x] = line[x] - trapRemoves * chroma[x];
        }
        const RowCarrier carrier = rowCarrier(codec, frame, y);
        const float* sine = carrier.sine;
        const float* cosine = carrier.cosine;
        for (int x = 0; x < w; ++x)
            codec.lineA[static_cast<size_t>(x)] = 2.0f * chroma[x] * sine[x];
        filterLine(codec.lineA.data(), codec.u.data() + static_cast<size_t>(y) * w, w,
                   codec.chromaLowpass);
        const float vGain = 2.0f * carrier.vSign;
        for (int x = 0; x < w; ++x)
            codec.lineA[static_cast<size_t>(x)] = vGain * chroma[x] * cosine[x];
        filterLine(codec.lineA.data(), codec.v.data() + static_cast<size_t>(y) * w, w,
                   codec.chromaLowpass);
    }
}

// Reallocates only when the size differs, so a reused dirty frame keeps its buffers.
void storeFrame(const CompositeCodec& codec, Frame420& dirty) {
    const int w = codec.width;
    const int h = codec.height;
    if (dirty.width != w || dirty.height != h) allocateFrame(dirty, w, h);
    for (size_t i = 0; i < codec.luma.size(); ++i) {
        dirty.y[i] =
            toByte(static_cast<float>(kLumaBlack) + static_cast<float>(kLumaSpan) * codec.luma[i]);
    }
    // Averages U and V over each 2x2 block back to 4:2:0, then inverts the encode scales around
    // 128.
    for (int cy = 0; cy < h / 2; ++cy) {
        for (int cx = 0; cx < w / 2; ++cx) {
            const size_t top = static_cast<size_t>(2 * cy) * w + 2 * cx;
            const size_t bottom = top + static_cast<size_t>(w);
            const float u =
                0.25f * (codec.u[top] + codec.u[top + 1] + codec.u[bottom] + codec.u[bottom + 1]);
            const float v =
                0.25f * (codec.v[top] + codec.v[top + 1] + codec.v[bottom] + codec.v[bottom + 1]);
            const size_t at = static_cast<size_t>(cy) * (w / 2) + cx;
            dirty.cb[at] =
                toByte(static_cast<float>(kChromaZero) + u / static_cast<float>(kUPerCb));
            dirty.cr[at] =
                toByte(static_cast<float>(kChromaZero) + v / static_cast<float>(kVPerCr));
        }
    }
}

}  // namespace

// Filter frequencies are divided by the sampling rate, giving cycles per pixel. Call again
// whenever settings or size change.
void prepareCodec(CompositeCodec& codec, const CompositeSettings& settings, int width, int height) {
    codec.settings = settings;
    codec.width = width;
    codec.height = height;
    const double rate = samplingRateHz(settings.system, settings.sampling);
    const double carrier = subcarrierCyclesPerPixel(settings.system, settings.sampling);
    codec.chromaLowpass = designLowpass(kChromaBandwidthHz / rate, kFilterTaps);
    codec.subcarrierBand = designBandpass(carrier, kDecoderBandHz / rate, kFilterTaps);
    codec.combBand = designBandpass(carrier, kCombBandHz / rate, kFilterTaps);
    // Table q is the pixel phase shifted by q quarter cycles. PAL builds no tables here.
    for (int q = 0; q < 4 && settings.system == ColourSystem::Ntsc; ++q) {
        codec.sinTable[q].resize(static_cast<size_t>(width));
        codec.cosTable[q].resize(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) {
            long numerator = 0;
            long denominator = 1;
            pixelPhase(settings.sampling, x, numerator, denominator);
            const double phase =
                2.0 * kPi *
                (static_cast<double>(numerator) / static_cast<double>(denominator) + 0.25 * q);
            codec.sinTable[q][static_cast<size_t>(x)] = static_cast<float>(std::sin(phase));
            codec.cosTable[q][static_cast<size_t>(x)] = static_cast<float>(std::cos(phase));
        }
    }
    codec.rowSin.assign(static_cast<size_t>(width), 0.0f);
    codec.rowCos.assign(static_cast<size_t>(width), 0.0f);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    codec.signal.assign(pixels, 0.0f);
    codec.luma.assign(pixels, 0.0f);
    codec.u.assign(pixels, 0.0f);
    codec.v.assign(pixels, 0.0f);
    codec.lineA.assign(static_cast<size_t>(width), 0.0f);
    codec.lineB.assign(static_cast<size_t>(width), 0.0f);
    codec.lineC.assign(static_cast<size_t>(width), 0.0f);
}

// encode fills signal, decode reads it into luma, u and v, and storeFrame reads those.
void simulateComposite(CompositeCodec& codec, long frame, const Frame420& clean, Frame420& dirty) {
    encode(codec, frame, clean);
    decode(codec, frame);
    storeFrame(codec, dirty);
}

}  // namespace venthra
