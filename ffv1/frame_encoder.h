// FFV1 version 3 frames, every one a key frame, with Golomb-Rice coded 8-bit planes or range
// coded planes of 9 to 16 bits, slices in a grid each closed by its size, an error status and a
// checksum. The stream's
// header is not made here: it comes from the encoder that wrote the stream's other parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ffv1/golomb_states.h"
#include "ffv1/line_coder.h"
#include "ffv1/line_residuals.h"

namespace ffv1 {

struct FrameLayout {
    int width = 0;
    int height = 0;
    bool hasChroma = true;  // false: one plane (gray)
    int chromaShiftX = 0;   // log2 of the chroma subsampling
    int chromaShiftY = 0;
    int slicesAcross = 1;
    int slicesDown = 1;
    int bits = 8;  // per sample; above 8, samples are 16-bit little-endian words
};

struct FramePlanes {
    const uint8_t* data[3] = {};
    ptrdiff_t stride[3] = {};
};

enum class PictureStructure { topFieldFirst = 1, bottomFieldFirst = 2, progressive = 3 };

struct FrameTags {
    PictureStructure structure = PictureStructure::progressive;
    int aspectNum = 0;  // the sample aspect ratio; 0/1 when unknown
    int aspectDen = 1;
};

// What one slice being coded needs, sized at set-up.
struct SliceWork {
    std::vector<uint8_t> lines;  // two lines of the widest plane part, with margins
    std::vector<uint16_t> contexts;
    std::vector<int8_t> residuals;
    std::vector<GolombState> lumaStates;
    std::vector<GolombState> chromaStates;
    // Samples above 8 bits: their line ring, a line's symbols and the range coder states.
    std::vector<int16_t> wideLines;
    std::vector<uint8_t> wideLumaStates;
    std::vector<uint8_t> wideChromaStates;
};

struct Encoder {
    FrameLayout layout;
    LineResidualsFn lineResiduals = nullptr;
    CodeLineFn codeLine = nullptr;
    SliceWork work;
};

// The layouts this encoder writes: 8 to 16 bits, slices of at least 2x2 samples, at most 8 down
// and fewer than twice as many across (the grids the slice count can name).
bool LayoutSupported(const FrameLayout& layout);
void SetUpEncoder(Encoder& encoder, const FrameLayout& layout, LineResidualsFn lineResiduals);
// No frame of the layout encodes to more.
size_t MaxFrameBytes(const FrameLayout& layout);
// Writes the frame's packet to out (MaxFrameBytes of room); returns its size.
size_t EncodeFrame(Encoder& encoder, const FramePlanes& planes, const FrameTags& tags,
                   uint8_t* out);

// A frame's packet is its slices one after another, each standing alone: slices first .. end - 1
// of it, to out; returns their size. Encoders of the same layout may encode different slices
// of a frame at the same time.
int SliceCount(const FrameLayout& layout);
size_t EncodeSlices(Encoder& encoder, const FramePlanes& planes, const FrameTags& tags, int first,
                    int end, uint8_t* out);

}  // namespace ffv1
