// A libavutil frame seen as the encoder's planes and tags. Header only, for the callers that
// have FFmpeg (venthra and the tests); the encoder itself does not depend on it.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include "ffv1/frame_encoder.h"

namespace ffv1 {

inline FramePlanes PlanesOf(const AVFrame* frame) {
    FramePlanes planes;
    for (int p = 0; p < 3; ++p) {
        planes.data[p] = frame->data[p];
        planes.stride[p] = frame->linesize[p];
    }
    return planes;
}

inline FrameTags TagsOf(const AVFrame* frame) {
    FrameTags tags;
    tags.structure = !frame->interlaced_frame ? PictureStructure::progressive
                     : frame->top_field_first ? PictureStructure::topFieldFirst
                                              : PictureStructure::bottomFieldFirst;
    tags.aspectNum = frame->sample_aspect_ratio.num;
    tags.aspectDen = frame->sample_aspect_ratio.den;
    return tags;
}

}  // namespace ffv1
