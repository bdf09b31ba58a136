#include "venthra/encoder_setup.h"

#include <cstring>
#include <string>

#include "ffv1/default_stream.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

std::string FormatName(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    return name ? name : "unknown";
}

std::string RateText(AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0) return "an unknown rate";
    return rate.den == 1 ? std::to_string(rate.num)
                         : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

bool IsContainer(const AVOutputFormat* container, const char* name) {
    return std::strcmp(container->name, name) == 0;
}

bool HoldsFfv1ByDefault(const AVOutputFormat* container) {
    return IsContainer(container, "matroska") || IsContainer(container, "avi") ||
           IsContainer(container, "nut");
}

bool HoldsLosslessH264ByDefault(const AVOutputFormat* container) {
    return IsContainer(container, "mp4") || IsContainer(container, "mov");
}

// Containers whose own default video codec stores frames as they are.
bool HoldsRawByDefault(const AVOutputFormat* container) {
    return IsContainer(container, "yuv4mpegpipe") || container->video_codec == AV_CODEC_ID_RAWVIDEO;
}

bool Supports(const AVCodec* codec, AVPixelFormat format) {
    if (codec->pix_fmts == nullptr) return false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == format) return true;
    }
    return false;
}

std::string SupportedFormats(const AVCodec* codec) {
    std::string list;
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) {
        list += (list.empty() ? "" : ", ") + FormatName(*f);
    }
    return list;
}

// The format stored: the input's own when the encoder takes it, else its planar form. Every
// candidate holds the same samples, so no choice here loses any.
AVPixelFormat ChooseEncodedFormat(const AVCodec* codec, const Input& input) {
    const AVPixelFormat decoded = input.decodedFormat;
    const AVPixelFormat working = input.layout.working;
    if (codec->pix_fmts == nullptr) return working;  // raw video takes anything
    const AVPixelFormat candidates[] = {decoded, WithoutFullRangeAlias(decoded), working,
                                        WithoutFullRangeAlias(working)};
    for (AVPixelFormat candidate : candidates) {
        if (Supports(codec, candidate)) return candidate;
    }
    return AV_PIX_FMT_NONE;
}

const AVCodec* DefaultEncoder(const AVOutputFormat* container, std::string* error) {
    AVCodecID id = AV_CODEC_ID_NONE;
    if (HoldsRawByDefault(container)) {
        id = container->video_codec;
    } else if (HoldsFfv1ByDefault(container)) {
        id = AV_CODEC_ID_FFV1;
    } else if (HoldsLosslessH264ByDefault(container)) {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        if (x264 != nullptr) return x264;
        *error = std::string("this FFmpeg has no libx264 for lossless H.264 in the ") +
                 container->name + " container; write .mkv (lossless FFV1) instead";
        return nullptr;
    } else {
        *error = std::string("the ") + container->name +
                 " container has no lossless video codec here; write .mkv (lossless FFV1), "
                 "or choose a codec with --codec";
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr) {
        *error = std::string("no video encoder for the ") + container->name +
                 " container; write .mkv (lossless FFV1)";
    }
    return codec;
}

bool IsInterlaced(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
           order == AV_FIELD_BT;
}

// Encoders that code a frame as two fields when asked to.
bool CodesFields(AVCodecID id) {
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_PRORES ||
           id == AV_CODEC_ID_MPEG4;
}

// Encoders that count time in frames: their time base is one frame.
bool CountsFrames(AVCodecID id) {
    return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO ||
           id == AV_CODEC_ID_DVVIDEO || id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PRORES;
}

AVRational FrameRateOf(const AVStream* source) {
    return source->avg_frame_rate.num > 0 ? source->avg_frame_rate : source->r_frame_rate;
}

// The clock of the output. Containers without timestamps of their own (Y4M, AVI) and encoders
// that count frames tick once a frame, at the rate FFmpeg would give a constant-rate output:
// the stream's base rate rather than its average, which gaps and variable rates pull off it.
bool SetTiming(const EncoderChoice& choice, const Input& input, const AVOutputFormat* container,
               AVCodecContext* enc, std::string* error) {
    AVStream* source = input.format->streams[input.videoStream];
    enc->time_base = source->time_base;
    AVRational rate = FrameRateOf(source);
    const bool rateKnown = rate.num > 0 && rate.den > 0;
    if (rateKnown) enc->framerate = rate;
    const bool frameClock = IsContainer(container, "yuv4mpegpipe") || IsContainer(container, "avi");
    if (!CountsFrames(choice.codec->id) && !(frameClock && rateKnown)) return true;
    if (!rateKnown) {
        *error = std::string("the ") + choice.codec->name +
                 " encoder needs a constant frame rate, and the input states none";
        return false;
    }
    const AVRational guessed = av_guess_frame_rate(input.format.get(), source, nullptr);
    if (guessed.num > 0 && guessed.den > 0) rate = guessed;
    enc->framerate = rate;
    // Y4M states the frame rate as the inverse of the stream's time base.
    enc->time_base = av_inv_q(rate);
    return true;
}

void CopyPictureTags(const Input& input, AVCodecContext* enc) {
    const AVStream* source = input.format->streams[input.videoStream];
    const AVCodecParameters* par = source->codecpar;
    enc->sample_aspect_ratio =
        par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : source->sample_aspect_ratio;
    enc->field_order = input.fieldOrder;
    enc->color_range = input.fullRange ? AVCOL_RANGE_JPEG : par->color_range;
    enc->color_primaries = par->color_primaries;
    enc->color_trc = par->color_trc;
    enc->colorspace = par->color_space;
    enc->chroma_sample_location = par->chroma_location;
}

void SetFieldCoding(EncoderChoice& choice, AVCodecContext* enc) {
    choice.interlaced = IsInterlaced(enc->field_order) && CodesFields(choice.codec->id);
    if (!choice.interlaced) return;
    enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    if (choice.codec->id != AV_CODEC_ID_H264) enc->flags |= AV_CODEC_FLAG_INTERLACED_ME;
    // libx264 starts top field first and only learns the order from the first frame, after
    // the stream's headers are written; a bottom-first stream is stated before. (x264opts, so
    // that a user's x264-params still apply.)
    const bool bottomFirst = enc->field_order == AV_FIELD_BB || enc->field_order == AV_FIELD_BT;
    if (bottomFirst && std::strcmp(choice.codec->name, "libx264") == 0) {
        av_opt_set(enc, "x264opts", "bff=1", AV_OPT_SEARCH_CHILDREN);
    }
}

// FFV1 version 3 splits a frame into a grid of slices, each coding the chroma samples from its
// first one rounded down to as many as its width (height) needs rounded up: where the last slice
// starts inside a chroma sample of an odd-sized part (4:1:1 at 718 wide), the last chroma
// samples are coded by no slice and lost; slices a line thin lose samples or are refused. Frames
// one sample wide or high lose samples in any slice layout: version 1 (no slices, no checksums)
// stores them. Small frames whose 2x2 grid does not fall on the chroma grid are stored in one
// slice; the encoder takes one slice only up to 352x288, so larger ones take the first grid in
// the encoder's own order of grids that loses nothing.
struct Ffv1Layout {
    int slicesAcross;  // 0: version 1 has no slices
    int slicesDown;
};

bool SplitsCleanly(int size, int parts, int shift) {
    return size / parts >= 2 && (size / parts) % (1 << shift) == 0;
}

bool CodesEveryChromaSample(int size, int parts, int shift) {
    for (int k = 0; k < parts; ++k) {
        if (size * (k + 1) / parts - size * k / parts < 2) return false;
    }
    const int lastStart = size * (parts - 1) / parts;
    const int lastCount = size - lastStart;
    const int covered = (lastStart >> shift) + ((lastCount + (1 << shift) - 1) >> shift);
    return covered >= (size + (1 << shift) - 1) >> shift;
}

Ffv1Layout ChooseFfv1Layout(int width, int height, AVPixelFormat format) {
    if (width < 2 || height < 2) return {0, 0};
    int shiftX = 0, shiftY = 0;
    av_pix_fmt_get_chroma_sub_sample(format, &shiftX, &shiftY);
    if (SplitsCleanly(width, 2, shiftX) && SplitsCleanly(height, 2, shiftY)) return {2, 2};
    if (width <= 352 && height <= 288) return {1, 1};
    // The encoder's own order of grids for a slice count: by rows, then columns.
    for (int rows = 2; rows <= 4; ++rows) {
        for (int columns = rows; columns < 2 * rows; ++columns) {
            if (CodesEveryChromaSample(width, columns, shiftX) &&
                CodesEveryChromaSample(height, rows, shiftY)) {
                return {columns, rows};
            }
        }
    }
    return {0, 0};
}

bool SetOption(AVCodecContext* enc, const char* key, const char* value) {
    return av_opt_set(enc, key, value, AV_OPT_SEARCH_CHILDREN) >= 0;
}

void ApplyDefaults(const EncoderChoice& choice, const Input& input, int framesAtOnce,
                   AVCodecContext* enc) {
    if (!choice.chosenByDefault) return;
    if (choice.codec->id == AV_CODEC_ID_FFV1) {
        // Slices are encoded on up to four threads, fewer when several frames are encoded at
        // once.
        const Ffv1Layout layout = ChooseFfv1Layout(input.width, input.height, enc->pix_fmt);
        ffv1::SetDefaultStream(enc, layout.slicesAcross * layout.slicesDown,
                               framesAtOnce >= 4 ? 1 : 4 / framesAtOnce);
    } else if (choice.codec->id == AV_CODEC_ID_H264) {
        SetOption(enc, "qp", "0");  // lossless
        // x264's stream depends on its thread count, and only on that: a fixed four.
        enc->thread_count = 4;
    }
}

bool ApplyUserOptions(const std::vector<std::string>& codecOptions, const AVCodec* codec,
                      AVCodecContext* enc, std::string* error) {
    for (const std::string& option : codecOptions) {
        const auto equals = option.find('=');
        const std::string key = option.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
        const int ret = av_opt_set(enc, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
        if (ret == AVERROR_OPTION_NOT_FOUND) {
            *error = "--codec-opt " + key + ": the " + codec->name + " encoder has no such option";
            return false;
        }
        if (ret < 0) {
            *error = "--codec-opt " + option + ": the " + codec->name +
                     " encoder does not take this value (" + AvErrorText(ret) + ")";
            return false;
        }
    }
    return true;
}

bool IsStandardMpegRate(AVRational rate) {
    static const AVRational kRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                        {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    for (AVRational r : kRates) {
        if (av_cmp_q(r, rate) == 0) return true;
    }
    return false;
}

// What an encoder that refused to open needs, where it is known; else the plain cause.
std::string OpenFailure(const EncoderChoice& choice, const AVCodecContext* enc,
                        const std::vector<std::string>& codecOptions, int ret) {
    const std::string name = choice.codec->name;
    const std::string size = std::to_string(enc->width) + "x" + std::to_string(enc->height);
    const std::string input =
        size + " at " + RateText(enc->framerate) + " fps, " + FormatName(choice.encodedFormat);
    if (choice.codec->id == AV_CODEC_ID_DVVIDEO) {
        return "the dvvideo encoder stores 720x480 at 30000/1001 fps (yuv411p or yuv422p), "
               "720x576 at 25 fps (yuv420p, yuv411p or yuv422p) or the DVCPRO HD sizes at "
               "yuv422p; this input is " +
               input;
    }
    if ((choice.codec->id == AV_CODEC_ID_MPEG2VIDEO ||
         choice.codec->id == AV_CODEC_ID_MPEG1VIDEO) &&
        !IsStandardMpegRate(enc->framerate)) {
        return "the " + name +
               " encoder takes the MPEG frame rates (24000/1001, 24, 25, 30000/1001, 30, 50, "
               "60000/1001, 60 and a few fractions of them); this input is " +
               input;
    }
    std::string with;
    for (const std::string& option : codecOptions) with += (with.empty() ? "" : " ") + option;
    return "cannot open the " + name + " encoder for " + input +
           (with.empty() ? "" : " with --codec-opt " + with) + ": " + AvErrorText(ret);
}

}  // namespace

bool ChooseEncoder(const std::string& codecName, const AVOutputFormat* container,
                   const Input& input, EncoderChoice* choice, std::string* error) {
    if (codecName.empty()) {
        choice->codec = DefaultEncoder(container, error);
        choice->chosenByDefault = true;
        if (choice->codec == nullptr) return false;
    } else {
        const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
        if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
            *error = "--codec " + codecName + ": no such video encoder in this FFmpeg";
            return false;
        }
        if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
            *error =
                "--codec " + codecName + ": the " + container->name + " container cannot hold it";
            return false;
        }
        choice->codec = codec;
    }
    choice->encodedFormat = ChooseEncodedFormat(choice->codec, input);
    if (choice->encodedFormat != AV_PIX_FMT_NONE) return true;
    const std::string stored = FormatName(input.layout.working);
    if (choice->chosenByDefault) {
        *error = std::string("lossless H.264 in the ") + container->name +
                 " container cannot store " + stored +
                 " (libx264 takes 8 and 10 bits, 4:2:0, 4:2:2, 4:4:4 and gray); write .mkv "
                 "(lossless FFV1) instead";
    } else {
        *error = std::string("the ") + choice->codec->name + " encoder cannot store " + stored +
                 " (it takes " + SupportedFormats(choice->codec) +
                 "); convert the input first or choose another --codec";
    }
    return false;
}

CodecContextPtr OpenEncoder(EncoderChoice& choice, const Input& input,
                            const AVOutputFormat* container,
                            const std::vector<std::string>& codecOptions, std::string* error,
                            int framesAtOnce) {
    CodecContextPtr enc(avcodec_alloc_context3(choice.codec));
    if (enc == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    enc->width = input.width;
    enc->height = input.height;
    enc->pix_fmt = choice.encodedFormat;
    if (!SetTiming(choice, input, container, enc.get(), error)) {
        return nullptr;
    }
    CopyPictureTags(input, enc.get());
    SetFieldCoding(choice, enc.get());
    // Motion JPEG of limited-range YUV is a widespread extension (FFmpeg and most players
    // read it); without this the encoder takes full-range input only.
    if (choice.codec->id == AV_CODEC_ID_MJPEG && enc->color_range != AVCOL_RANGE_JPEG) {
        enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    }
    // The encoder's thread count never follows --threads: the bytes written must not depend on
    // it. One thread, except for the lossless defaults.
    enc->thread_count = 1;
    enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (container->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ApplyDefaults(choice, input, framesAtOnce < 1 ? 1 : framesAtOnce, enc.get());
    if (!ApplyUserOptions(codecOptions, choice.codec, enc.get(), error)) return nullptr;
    const int ret = avcodec_open2(enc.get(), choice.codec, nullptr);
    if (ret < 0) {
        *error = OpenFailure(choice, enc.get(), codecOptions, ret);
        return nullptr;
    }
    return enc;
}

bool DefaultFfv1SliceGrid(int width, int height, AVPixelFormat format, int* across, int* down) {
    const Ffv1Layout layout = ChooseFfv1Layout(width, height, format);
    *across = layout.slicesAcross;
    *down = layout.slicesDown;
    return layout.slicesAcross > 0;
}

bool CodesEveryFrameAlone(const AVCodecContext* enc) {
    // FFV1 carries its coder's state from a frame to the next until the next key frame.
    const bool twoPass = (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) != 0;
    return enc->codec_id == AV_CODEC_ID_FFV1 && enc->gop_size == 1 && !twoPass;
}

std::string LossyNotice(const EncoderChoice& choice, const std::vector<std::string>& codecOptions) {
    if (choice.chosenByDefault) return "";
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(choice.codec->id);
    if (descriptor == nullptr || !(descriptor->props & AV_CODEC_PROP_LOSSY)) return "";
    for (const std::string& option : codecOptions) {
        if (option == "qp=0" || option == "lossless=1") return "";
    }
    return std::string("note: ") + choice.codec->name +
           " is lossy: the output does not hold the filtered frames exactly (leave out --codec "
           "for a lossless one)";
}

}  // namespace venthra
