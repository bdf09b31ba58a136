// A composite round trip, NTSC or PAL: clean Rec.601 frames are encoded into the composite
// signal a studio would send and decoded the way a television or capture card would, so that
// what the decoder fails to separate lands in the luma as dots that crawl.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/composite_sim/subcarrier.h"
#include "tools/y4m/y4m.h"

namespace venthra {

// A luma trap, or a comb over two lines of a field: for NTSC the line before, whose
// subcarrier is in opposite phase; for PAL the line two before, the nearest whose V-switch
// agrees and whose subcarrier is (within the 25 Hz offset's 1.2 degrees) in opposite phase.
enum class ChromaDecoder { Notch, Comb };

struct CompositeSettings {
    ColourSystem system = ColourSystem::Ntsc;
    Sampling sampling = Sampling::Rec601;
    ChromaDecoder decoder = ChromaDecoder::Notch;
    FieldOrder scan = FieldOrder::TopFirst;
    // How deep the decoder's luma trap is at the subcarrier; what it lets through of a flat
    // colour becomes the dot pattern. Analogue traps manage about 20 to 30 dB.
    double notchDepthDb = 20.0;
    double noiseCodes = 0.0;  // white noise on the signal, standard deviation in 8-bit luma codes
    uint64_t seed = 1;
};

constexpr double kChromaBandwidthHz = 1.3e6;

// The prepared filters, phase tables and scratch lines of one frame size.
struct CompositeCodec {
    CompositeSettings settings;
    int width = 0;
    int height = 0;
    std::vector<float> chromaLowpass;
    std::vector<float> subcarrierBand;  // the notch decoder's chroma band
    std::vector<float> combBand;        // the comb decoder's, wider
    std::vector<float> sinTable[4];     // NTSC: per quarter-cycle line phase, per pixel
    std::vector<float> cosTable[4];
    std::vector<float> rowSin;  // PAL: the subcarrier along the row being coded
    std::vector<float> rowCos;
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
