// Y4M written by venthra itself rather than by FFmpeg's muxer, which cuts the chroma rows of
// odd-width pictures above 8 bits short by a byte. The header carries the tags FFmpeg writes,
// in its order, so that every stream it wrote right is written byte for byte the same; each
// frame is "FRAME\n" and then the planes, rows of exactly the plane's width in samples of one
// byte, or of two bytes little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avio.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace venthra {

struct Y4mStream {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVRational timeBase{1, 25};  // one frame; the header states its inverse as the rate
    AVRational sampleAspect{0, 1};
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
};

// The colour tags for a pixel format (" C420jpeg XYSCSS=420JPEG"), or nullptr when Y4M has
// none for it.
const char* Y4mColourTags(AVPixelFormat format, AVChromaLocation location);

// The stream header, newline included; empty when the format has no colour tags.
std::string Y4mHeader(const Y4mStream& stream);

// The formats that have tags, for a message.
const char* Y4mFormatsText();

// Bytes of one frame of the stream's format and size, "FRAME\n" included.
size_t Y4mFrameBytes(const AVFrame* frame);

// One frame as the Y4mFrameBytes(frame) bytes at `out`, so that it can be written in one call.
void PackY4mFrame(const AVFrame* frame, uint8_t* out);

// Whether a frame's planes can lie in a packed frame as they are (two-byte samples are stored
// in the machine's order, which Y4M wants least significant byte first).
bool Y4mPlanesFitInPlace();

// Writes "FRAME\n" at `out` and points frame's planes (format, width and height set) at the
// places the Y4mFrameBytes(frame) bytes at `out` hold them, rows of exactly the plane's width:
// whatever is then written into the frame is the packed frame. Only where Y4mPlanesFitInPlace.
void PlaceY4mPlanes(AVFrame* frame, uint8_t* out);

}  // namespace venthra
