#include "venthra/pixel_formats.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

AVPixelFormat PlanarFormat(int components, int shiftX, int shiftY, int bits) {
    if (components == 1) {
        return bits == 8 ? AV_PIX_FMT_GRAY8 : bits == 10 ? AV_PIX_FMT_GRAY10 : AV_PIX_FMT_GRAY12;
    }
    if (shiftX == 1 && shiftY == 1) {
        return bits == 8    ? AV_PIX_FMT_YUV420P
               : bits == 10 ? AV_PIX_FMT_YUV420P10
                            : AV_PIX_FMT_YUV420P12;
    }
    if (shiftX == 1 && shiftY == 0) {
        return bits == 8    ? AV_PIX_FMT_YUV422P
               : bits == 10 ? AV_PIX_FMT_YUV422P10
                            : AV_PIX_FMT_YUV422P12;
    }
    if (shiftX == 0 && shiftY == 0) {
        return bits == 8    ? AV_PIX_FMT_YUV444P
               : bits == 10 ? AV_PIX_FMT_YUV444P10
                            : AV_PIX_FMT_YUV444P12;
    }
    return AV_PIX_FMT_NONE;
}

std::string Name(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    return name ? name : "unknown";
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
    if ((desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0 &&
        desc->nb_components == 4) {
        const AVPixelFormat opaque = PlanarFormat(3, desc->log2_chroma_w, desc->log2_chroma_h,
                                                  desc->comp[0].depth <= 8    ? 8
                                                  : desc->comp[0].depth <= 10 ? 10
                                                                              : 12);
        layout.refusal = prefix + "the filter takes no alpha plane; convert with e.g. " +
                         "ffmpeg -i IN -pix_fmt " +
                         Name(opaque == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : opaque);
        return layout;
    }
    if ((desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                        AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT)) != 0 ||
        (desc->nb_components != 1 && desc->nb_components != 3)) {
        layout.refusal = prefix +
                         "convert to planar YUV first, e.g. ffmpeg -i IN -pix_fmt yuv444p "
                         "(or yuv420p, yuv422p, gray; 10 and 12 bits also work)";
        return layout;
    }
    const int bits = desc->comp[0].depth;
    const int components = desc->nb_components;
    const int shiftX = components == 1 ? 0 : desc->log2_chroma_w;
    const int shiftY = components == 1 ? 0 : desc->log2_chroma_h;
    const AVPixelFormat sameSampling8 = PlanarFormat(components, shiftX, shiftY, 8);
    if (sameSampling8 == AV_PIX_FMT_NONE) {
        layout.refusal = prefix +
                         "only 4:2:0, 4:2:2, 4:4:4 and gray are; convert with e.g. "
                         "ffmpeg -i IN -pix_fmt yuv422p";
        return layout;
    }
    if (bits != 8 && bits != 10 && bits != 12) {
        const int target = bits < 8 ? 8 : bits < 10 ? 10 : 12;
        const AVPixelFormat suggestion = PlanarFormat(components, shiftX, shiftY, target);
        layout.refusal = prefix + "the filter takes 8, 10 or 12 bits; convert with e.g. " +
                         "ffmpeg -i IN -pix_fmt " + Name(suggestion);
        return layout;
    }
    layout.accepted = true;
    layout.bits = bits;
    layout.gray = components == 1;
    layout.chromaShiftX = shiftX;
    layout.chromaShiftY = shiftY;
    layout.fullRange = WithoutFullRangeAlias(decoded) != decoded;
    const AVPixelFormat planar = PlanarFormat(components, shiftX, shiftY, bits);
    if (WithoutFullRangeAlias(decoded) == planar) {
        layout.working = decoded;
    } else {
        layout.working = planar;
        layout.needsUnpacking = true;
    }
    return layout;
}

}  // namespace venthra
