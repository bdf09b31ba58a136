// Test and benchmark support for venthra's FFV1 encoder: pictures in FFmpeg frames, libavcodec's
// FFV1 packet for them with venthra's default settings, and this encoder's packet for the same,
// with the forms of its steps it chooses or with forms forced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "ffv1/av_frame.h"
#include "ffv1/frame_encoder.h"

namespace ffv1 {

enum class Content { noise, flat, gradient, alternating, stripes, mixed };

struct TestPicture {
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    int width = 64;
    int height = 48;
    int slices = 4;  // 4 (2x2) or 1
    PictureStructure structure = PictureStructure::progressive;
    AVRational aspect{0, 1};
    Content content = Content::noise;
    uint32_t seed = 1;
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using OwnedFrame = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame of the picture's format and size, its tags set, filled with the content.
OwnedFrame MakePicture(const TestPicture& picture);
// Replaces the frame's samples (same format and size) with the content.
void FillPicture(AVFrame* frame, Content content, uint32_t seed);
// A 4:2:0 frame of the composite simulator's moving shapes with dot crawl: what venthra encodes.
OwnedFrame CompositeFrame(int width, int height, long frameNumber);
// libavcodec's packet for the frame; empty with *error set if it could not encode.
std::vector<uint8_t> LibavcodecPacket(const AVFrame* frame, int slices, std::string* error);

FrameLayout LayoutOf(const AVFrame* frame, int slices);

// The forms of the encoder's two steps a packet is made with.
struct EncoderForms {
    std::string name;
    LineResidualsFn residuals;
    CodeLineFn codeLine;
};
// The reference forms (scalar residuals, generic coder), and the forms the encoder chooses on
// this processor where they are others.
std::vector<EncoderForms> FormsToTest();
// SetUpEncoder with the given forms in place of the ones it chooses.
void SetUpEncoderWith(Encoder& encoder, const FrameLayout& layout, const EncoderForms& forms);

// This encoder's packet for the frame, with the forms it chooses or with the given ones.
std::vector<uint8_t> OwnPacket(const AVFrame* frame, int slices);
std::vector<uint8_t> OwnPacket(const AVFrame* frame, int slices, const EncoderForms& forms);

}  // namespace ffv1
