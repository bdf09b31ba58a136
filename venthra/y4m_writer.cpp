/*
 * Turns planar frames into YUV4MPEG2 bytes: a stream header line built from a stream's size, rate,
 * field order, aspect, colour format and range, then each frame as the plain frame tag followed by
 * every plane's rows with no padding between them. Y4mColourTags decides which pixel formats can
 * be written at all, and Y4mHeader returns an empty string for any other. Y4mFrameBytes gives the
 * size that PackY4mFrame fills. PlaceY4mPlanes instead points a frame's planes into the output
 * buffer so that filtering writes the samples there directly, which works only where
 * Y4mPlanesFitInPlace says the machine stores two-byte samples as the file does.
 */
#include "venthra/y4m_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/avconfig.h>
#include <libavutil/common.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

// An unspecified range adds no tag, leaving the reader to its own default.
const char* RangeTag(AVColorRange range) {
    switch (range) {
        case AVCOL_RANGE_MPEG:
            return " XCOLORRANGE=LIMITED";
        case AVCOL_RANGE_JPEG:
            return " XCOLORRANGE=FULL";
        default:
            return "";
    }
}

// Both orders that begin with the top field give 't', both that begin with the bottom give 'b';
// progressive and unknown orders give 'p'.
char FieldTag(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_TT:
        case AV_FIELD_TB:
            return 't';
        case AV_FIELD_BB:
        case AV_FIELD_BT:
            return 'b';
        default:
            return 'p';
    }
}

// Samples of two bytes are stored least significant byte first whatever the machine.
uint8_t* PackPlaneRows(const uint8_t* data, int linesize, int samples, int bytes, int rows,
                       uint8_t* out) {
    const size_t rowBytes = static_cast<size_t>(samples) * bytes;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * linesize;
        // On a big-endian machine each 16-bit sample is rewritten least significant byte first;
        // otherwise the row is copied whole, dropping any linesize padding past rowBytes.
        if (bytes == 2 && AV_HAVE_BIGENDIAN) {
            const auto* words = reinterpret_cast<const uint16_t*>(row);
            for (int x = 0; x < samples; ++x) AV_WL16(out + 2 * x, words[x]);
        } else {
            std::memcpy(out, row, rowBytes);
        }
        out += rowBytes;
    }
    return out;
}

// The plane's size in samples: chroma planes are subsampled, rounding up.
void PlaneSize(const AVFrame* frame, const AVPixFmtDescriptor* desc, int plane, int* samples,
               int* rows) {
    // Planes 1 and 2 are chroma; any other plane is full size. With a width of 7 and log2_chroma_w
    // of 1, AV_CEIL_RSHIFT gives 4 samples, not 3.
    const bool chroma = plane == 1 || plane == 2;
    *samples = chroma ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
    *rows = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
}

constexpr char kFrameTag[] = "FRAME\n";

}  // namespace

const char* Y4mColourTags(AVPixelFormat format, AVChromaLocation location) {
    switch (format) {
        case AV_PIX_FMT_GRAY8:
            return " Cmono";
        case AV_PIX_FMT_GRAY9:
            return " Cmono9";
        case AV_PIX_FMT_GRAY10:
            return " Cmono10";
        case AV_PIX_FMT_GRAY12:
            return " Cmono12";
        case AV_PIX_FMT_GRAY16:
            return " Cmono16";
        case AV_PIX_FMT_YUV411P:
            return " C411 XYSCSS=411";
        // Every branch of the inner switch returns, so control never falls through to the 4:2:2
        // case.
        case AV_PIX_FMT_YUV420P:
            // Only the 8-bit 4:2:0 tags say where the chroma samples sit.
            switch (location) {
                case AVCHROMA_LOC_TOPLEFT:
                    return " C420paldv XYSCSS=420PALDV";
                case AVCHROMA_LOC_LEFT:
                    return " C420mpeg2 XYSCSS=420MPEG2";
                default:
                    return " C420jpeg XYSCSS=420JPEG";
            }
        case AV_PIX_FMT_YUV422P:
            return " C422 XYSCSS=422";
        case AV_PIX_FMT_YUV444P:
            return " C444 XYSCSS=444";
        case AV_PIX_FMT_YUV420P9:
            return " C420p9 XYSCSS=420P9";
        case AV_PIX_FMT_YUV422P9:
            return " C422p9 XYSCSS=422P9";
        case AV_PIX_FMT_YUV444P9:
            return " C444p9 XYSCSS=444P9";
        case AV_PIX_FMT_YUV420P10:
            return " C420p10 XYSCSS=420P10";
        case AV_PIX_FMT_YUV422P10:
            return " C422p10 XYSCSS=422P10";
        case AV_PIX_FMT_YUV444P10:
            return " C444p10 XYSCSS=444P10";
        case AV_PIX_FMT_YUV420P12:
            return " C420p12 XYSCSS=420P12";
        case AV_PIX_FMT_YUV422P12:
            return " C422p12 XYSCSS=422P12";
        case AV_PIX_FMT_YUV444P12:
            return " C444p12 XYSCSS=444P12";
        case AV_PIX_FMT_YUV420P14:
            return " C420p14 XYSCSS=420P14";
        case AV_PIX_FMT_YUV422P14:
            return " C422p14 XYSCSS=422P14";
        case AV_PIX_FMT_YUV444P14:
            return " C444p14 XYSCSS=444P14";
        case AV_PIX_FMT_YUV420P16:
            return " C420p16 XYSCSS=420P16";
        case AV_PIX_FMT_YUV422P16:
            return " C422p16 XYSCSS=422P16";
        case AV_PIX_FMT_YUV444P16:
            return " C444p16 XYSCSS=444P16";
        default:
            return nullptr;
    }
}

const char* Y4mFormatsText() {
    return "gray, 4:2:0, 4:2:2 and 4:4:4 at 8 to 16 bits, 4:1:1 at 8 bits";
}

std::string Y4mHeader(const Y4mStream& stream) {
    const char* colour = Y4mColourTags(stream.format, stream.chromaLocation);
    if (colour == nullptr) return "";
    int rateNum = 0, rateDen = 0;
    // The time base is the length of one frame, so the frame rate is its inverse: numerator and
    // denominator swap, and av_reduce keeps both within int range. A time base of 1/25 gives
    // F25:1, and 1001/30000 gives F30000:1001.
    av_reduce(&rateNum, &rateDen, stream.timeBase.den, stream.timeBase.num, (1UL << 31) - 1);
    int aspectNum = stream.sampleAspect.num, aspectDen = stream.sampleAspect.den;
    // An aspect of 0:1 means unknown in the stream and is written as 0:0.
    if (aspectNum == 0 && aspectDen == 1) aspectDen = 0;  // 0:0 says the aspect is unknown
    // snprintf cuts the header at 255 bytes rather than overrunning; the listed tags and int
    // fields stay far below that.
    char header[256];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:%d I%c A%d:%d%s%s\n", stream.width,
                  stream.height, rateNum, rateDen, FieldTag(stream.fieldOrder), aspectNum,
                  aspectDen, colour, RangeTag(stream.range));
    return header;
}

size_t Y4mFrameBytes(const AVFrame* frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Any depth above 8 bits takes two bytes per sample. For 8x6 4:2:0 at 8 bits the total is 6 +
    // 48 + 12 + 12 = 78 bytes.
    const size_t bytes = desc->comp[0].depth > 8 ? 2 : 1;
    size_t total = sizeof kFrameTag - 1;
    for (int plane = 0; plane < desc->nb_components; ++plane) {
        int samples = 0, rows = 0;
        PlaneSize(frame, desc, plane, &samples, &rows);
        total += static_cast<size_t>(samples) * static_cast<size_t>(rows) * bytes;
    }
    return total;
}

void PackY4mFrame(const AVFrame* frame, uint8_t* out) {
    // `out` must hold Y4mFrameBytes(frame) bytes; the planes follow the tag in component order.
    std::memcpy(out, kFrameTag, sizeof kFrameTag - 1);
    out += sizeof kFrameTag - 1;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const int bytes = desc->comp[0].depth > 8 ? 2 : 1;
    for (int plane = 0; plane < desc->nb_components; ++plane) {
        int samples = 0, rows = 0;
        PlaneSize(frame, desc, plane, &samples, &rows);
        out = PackPlaneRows(frame->data[plane], frame->linesize[plane], samples, bytes, rows, out);
    }
}

// Placing planes in place writes samples in native order, which matches the file's little-endian
// order only here.
bool Y4mPlanesFitInPlace() {
    return !AV_HAVE_BIGENDIAN;
}

void PlaceY4mPlanes(AVFrame* frame, uint8_t* out) {
    std::memcpy(out, kFrameTag, sizeof kFrameTag - 1);
    out += sizeof kFrameTag - 1;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const int bytes = desc->comp[0].depth > 8 ? 2 : 1;
    for (int plane = 0; plane < desc->nb_components; ++plane) {
        int samples = 0, rows = 0;
        PlaneSize(frame, desc, plane, &samples, &rows);
        // Each plane's linesize is exactly its row bytes, so the planes sit back to back as in the
        // file; `out` must hold Y4mFrameBytes bytes, and the frame keeps pointing into it.
        frame->data[plane] = out;
        frame->linesize[plane] = samples * bytes;
        out += static_cast<size_t>(samples) * rows * bytes;
    }
}

}  // namespace venthra
