// An NTSC composite round trip: clean Rec.601 frames are encoded into the composite signal a
// studio would send and decoded the way a television or capture card would, so that what the
// decoder fails to separate lands in the luma as dots that crawl.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/y4m/y4m.h"

namespace venthra {

enum class Sampling { Rec601, FourFsc };   // 13.5 MHz (720 active pixels) or 4 x subcarrier
enum class ChromaDecoder { Notch, Comb };  // luma trap, or a comb over two lines of a field

struct CompositeSettings {
    Sampling sampling = Sampling::Rec601;
    ChromaDecoder decoder = ChromaDecoder::Notch;
    FieldOrder scan = FieldOrder::TopFirst;
    // How deep the decoder's luma trap is at the subcarrier; what it lets through of a flat
    // colour becomes the dot pattern. Analogue traps manage about 20 to 30 dB.
    double notchDepthDb = 20.0;
    double noiseCodes = 0.0;  // white noise on the signal, standard deviation in 8-bit luma codes
    uint64_t seed = 1;
};

constexpr double kSubcarrierHz = 315.0e6 / 88.0;  // 3.579545... MHz
constexpr double kChromaBandwidthHz = 1.3e6;

double samplingRateHz(Sampling sampling);
// 35/132 at 13.5 MHz, 1/4 at 4 x subcarrier.
double subcarrierCyclesPerPixel(Sampling sampling);

// The subcarrier phase, in cycles within [0, 1), at pixel x of row `row` of frame `frame`
// (frames counted from the start of the clip). A line lasts 227.5 cycles and a field 262.5
// lines, so the phase turns half a cycle from one line of a field to the next and from one frame
// to the next; interlaced rows alternate between the two fields.
double subcarrierPhase(Sampling sampling, FieldOrder scan, long frame, int row, int x);

// The prepared filters, phase tables and scratch lines of one frame size.
struct CompositeCodec {
    CompositeSettings settings;
    int width = 0;
    int height = 0;
    std::vector<float> chromaLowpass;
    std::vector<float> subcarrierBand;  // the notch decoder's chroma band
    std::vector<float> combBand;        // the comb decoder's, wider
    std::vector<float> sinTable[4];     // per quarter-cycle line phase, per pixel
    std::vector<float> cosTable[4];
    std::vector<float> signal;  // the composite frame, one float per pixel
    std::vector<float> luma;
    std::vector<float> u;
    std::vector<float> v;
    std::vector<float> lineA;
    std::vector<float> lineB;
    std::vector<float> lineC;
};

void prepareCodec(CompositeCodec& codec, const CompositeSettings& settings, int width, int height);

// Encodes `clean` (frame `frame` of the clip) to composite and decodes it into `dirty`.
void simulateComposite(CompositeCodec& codec, long frame, const Frame420& clean, Frame420& dirty);

}  // namespace venthra
