/*
 * Decides whether a decoded FFmpeg pixel format can be filtered and in which plain planar form;
 * when it cannot, it builds a one-line refusal that names a format to convert to.
 * ChoosePlanarLayout turns away formats with alpha, RGB, palette, hardware, Bayer or float, other
 * than 1 or 3 components, or outside 8 to 12 bits. For the rest it asks PlanarFormat for a planar
 * format of the same sampling and depth. PlanarFormat walks FFmpeg's descriptor list and returns
 * the first one that IsPlainPlanar accepts and that is not a yuvj alias. When the decoded format,
 * stripped of its yuvj alias, is that format, frames are used as decoded; otherwise they must be
 * unpacked into it.
 */
#include "venthra/pixel_formats.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

// Falls back to "unknown" so that a message can still be built for a format FFmpeg has no name
// for.
std::string Name(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    return name ? name : "unknown";
}

bool IsYuvj(const AVPixFmtDescriptor* desc) {
    // rfind from position 0 can only match at the start, so this tests for a prefix: "yuvj420p"
    // matches and "yuv420p" does not.
    return std::string(desc->name).rfind("yuvj", 0) == 0;
}

// One plane per component, samples of 1 or 2 bytes in this machine's byte order, nothing
// packed into a sample but the value: the form the filter reads and writes in place.
bool IsPlainPlanar(const AVPixFmtDescriptor* desc) {
    constexpr uint64_t kExcluded = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                   AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER |
                                   AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_ALPHA |
                                   AV_PIX_FMT_FLAG_BITSTREAM;
    if ((desc->flags & kExcluded) != 0) return false;
    if (desc->nb_components != 1 && desc->nb_components != 3) return false;
    if (desc->nb_components == 3 && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return false;
    const bool bigEndian = (desc->flags & AV_PIX_FMT_FLAG_BE) != 0;
    // Byte order matters only for 2-byte samples, so an 8-bit format passes whatever its BE flag
    // says.
    const bool foreignOrder = desc->comp[0].depth > 8 && bigEndian != (AV_HAVE_BIGENDIAN != 0);
    if (foreignOrder) return false;
    // A component deeper than 8 bits takes 2 bytes, so a 10-bit format needs a step of 2 in every
    // plane.
    const int bytes = desc->comp[0].depth > 8 ? 2 : 1;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        // Each component must sit alone at the start of its own plane, in component order, at the
        // first component's depth, with no bit shift.
        if (comp.plane != c || comp.step != bytes || comp.offset != 0 || comp.shift != 0 ||
            comp.depth != desc->comp[0].depth) {
            return false;
        }
    }
    return true;
}

// The plain planar format of a given sampling and depth, or NONE when FFmpeg has none.
AVPixelFormat PlanarFormat(int components, int shiftX, int shiftY, int bits) {
    for (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_next(nullptr); desc != nullptr;
         desc = av_pix_fmt_desc_next(desc)) {
        // yuvj aliases are skipped so that both the working format and any suggestion are ordinary
        // ones; full range is carried separately in fullRange.
        if (!IsPlainPlanar(desc) || IsYuvj(desc) || desc->nb_components != components ||
            desc->comp[0].depth != bits) {
            continue;
        }
        // Chroma shifts are compared only with 3 components, so a gray format matches on depth
        // alone.
        if (components == 3 && (desc->log2_chroma_w != shiftX || desc->log2_chroma_h != shiftY)) {
            continue;
        }
        return av_pix_fmt_desc_get_id(desc);
    }
    return AV_PIX_FMT_NONE;
}

}  // namespace

AVPixelFormat WithoutFullRangeAlias(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        // Every other format comes back unchanged, so comparing the result with the input tells
        // whether the input was a yuvj alias.
        default:
            return format;
    }
}

PlanarLayout ChoosePlanarLayout(AVPixelFormat decoded) {
    PlanarLayout layout;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(decoded);
    const std::string prefix = "pixel format " + Name(decoded) + " is not supported; ";
    if (desc == nullptr) {
        layout.refusal = "unknown pixel format; convert to a planar YUV format such as yuv420p";
        return layout;
    }
    const int depth = desc->comp[0].depth;
    // Clamps the depth into the accepted range for suggestions: a depth of 16 gives 12, and a
    // depth of 1 gives 8.
    const int nearestBits = depth < 8 ? 8 : depth > 12 ? 12 : depth;
    // YUV with alpha is offered the same sampling without alpha at the nearest accepted depth, or
    // yuv420p when FFmpeg has no such format. RGB with alpha is refused by the next check.
    if ((desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0 &&
        desc->nb_components == 4) {
        const AVPixelFormat opaque =
            PlanarFormat(3, desc->log2_chroma_w, desc->log2_chroma_h, nearestBits);
        layout.refusal = prefix + "the filter takes no alpha plane; convert with e.g. " +
                         "ffmpeg -i IN -pix_fmt " +
                         Name(opaque == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : opaque);
        return layout;
    }
    if ((desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                        AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT)) != 0 ||
        (desc->nb_components != 1 && desc->nb_components != 3)) {
        layout.refusal = prefix +
                         "convert to planar YUV first, into a lossless file, e.g. ffmpeg -i IN "
                         "-pix_fmt yuv444p -c:v ffv1 CONVERTED.mkv (any planar YUV sampling or "
                         "gray at 8 to 12 bits works)";
        return layout;
    }
    const int components = desc->nb_components;
    const int shiftX = components == 1 ? 0 : desc->log2_chroma_w;
    const int shiftY = components == 1 ? 0 : desc->log2_chroma_h;
    const AVPixelFormat planar = PlanarFormat(components, shiftX, shiftY, depth);
    // A packed or semi-planar YUV format at 8 to 12 bits gets past this check, because
    // PlanarFormat searches by sampling and depth rather than by the decoded format itself. Such a
    // format then needs unpacking.
    if (depth < 8 || depth > 12 || planar == AV_PIX_FMT_NONE) {
        AVPixelFormat suggestion = PlanarFormat(components, shiftX, shiftY, nearestBits);
        // When no format of the decoded sampling exists at the nearest depth, full-resolution
        // chroma (both shifts 0) is suggested instead.
        if (suggestion == AV_PIX_FMT_NONE) suggestion = PlanarFormat(components, 0, 0, nearestBits);
        layout.refusal = prefix + "the filter takes planar YUV or gray at 8 to 12 bits; " +
                         "convert into a lossless file with e.g. ffmpeg -i IN -pix_fmt " +
                         Name(suggestion) + " -c:v ffv1 CONVERTED.mkv";
        return layout;
    }
    layout.accepted = true;
    layout.bits = depth;
    layout.gray = components == 1;
    layout.chromaShiftX = shiftX;
    layout.chromaShiftY = shiftY;
    // Only a yuvj format sets fullRange here.
    layout.fullRange = WithoutFullRangeAlias(decoded) != decoded;
    // For example, yuvj420p strips to yuv420p, which is also the planar match, so frames stay as
    // decoded. A big-endian 10-bit format on a little-endian machine finds its native-order twin
    // and is unpacked into it.
    if (WithoutFullRangeAlias(decoded) == planar) {
        layout.working = decoded;
    } else {
        layout.working = planar;
        layout.needsUnpacking = true;
    }
    return layout;
}

}  // namespace venthra
