// Which decoded pixel formats the filter can work on, and in which planar form.
#pragma once

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace venthra {

struct PlanarLayout {
    bool accepted = false;
    AVPixelFormat working = AV_PIX_FMT_NONE;  // planar form the frames are filtered in
    bool needsUnpacking = false;              // working differs from the decoded format
    bool fullRange = false;                   // the format itself says full range (yuvj)
    int bits = 8;
    int chromaShiftX = 0;  // log2 of the horizontal chroma subsampling
    int chromaShiftY = 0;
    bool gray = false;
    std::string refusal;  // when not accepted: one line saying what to convert to
};

PlanarLayout ChoosePlanarLayout(AVPixelFormat decoded);

// The ordinary (not "j") planar format of a yuvj one; others are returned unchanged.
AVPixelFormat WithoutFullRangeAlias(AVPixelFormat format);

}  // namespace venthra
