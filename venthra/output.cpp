#include "venthra/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

std::string Describe(const std::string& path) {
    return path == "-" ? "stdout" : path;
}

std::string FormatName(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    return name ? name : "unknown";
}

bool Supports(const AVCodec* codec, AVPixelFormat format) {
    if (codec->pix_fmts == nullptr) return false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == format) return true;
    }
    return false;
}

// The pixel format stored: the input's own when the encoder takes it, else the planar form.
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

bool SameSamples(AVPixelFormat a, AVPixelFormat b) {
    return WithoutFullRangeAlias(a) == WithoutFullRangeAlias(b);
}

const AVCodec* ChooseEncoder(const OutputRequest& request, const AVOutputFormat* container,
                             std::string* error) {
    if (!request.codec.empty()) {
        const AVCodec* codec = avcodec_find_encoder_by_name(request.codec.c_str());
        if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
            *error = "--codec " + request.codec + ": no such video encoder in this FFmpeg";
            return nullptr;
        }
        if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
            *error = "--codec " + request.codec + ": the " + container->name +
                     " container cannot hold it";
            return nullptr;
        }
        return codec;
    }
    AVCodecID id = container->video_codec;
    // Y4M takes raw frames as they are (through the wrapped-frame codec, its default).
    if (std::string(container->name) != "yuv4mpegpipe" &&
        avformat_query_codec(container, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) == 1) {
        id = AV_CODEC_ID_FFV1;
    }
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr) {
        *error = std::string("no video encoder for the ") + container->name +
                 " container; choose one with --codec";
    }
    return codec;
}

bool SetUpEncoder(const OutputRequest& request, const Input& input, const AVCodec* codec,
                  Output* output, std::string* error) {
    const AVStream* source = input.format->streams[input.videoStream];
    const AVCodecParameters* par = source->codecpar;
    output->encodedFormat = ChooseEncodedFormat(codec, input);
    if (output->encodedFormat == AV_PIX_FMT_NONE) {
        *error = std::string("the ") + codec->name + " encoder cannot store " +
                 FormatName(input.layout.working) + "; choose another --codec";
        return false;
    }
    output->workingFormat = input.layout.working;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    output->encoder = enc;
    if (enc == nullptr) {
        *error = "out of memory";
        return false;
    }
    enc->width = input.width;
    enc->height = input.height;
    enc->pix_fmt = output->encodedFormat;
    enc->time_base = source->time_base;
    AVRational rate =
        source->avg_frame_rate.num > 0 ? source->avg_frame_rate : source->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) enc->framerate = rate;
    // Y4M states the frame rate as the inverse of the stream's time base.
    if (std::string(output->format->oformat->name) == "yuv4mpegpipe" && rate.num > 0) {
        enc->time_base = av_inv_q(rate);
    }
    output->inputVideoTimeBase = source->time_base;
    enc->sample_aspect_ratio =
        par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : source->sample_aspect_ratio;
    enc->field_order = par->field_order;
    enc->color_range = input.fullRange ? AVCOL_RANGE_JPEG : par->color_range;
    enc->color_primaries = par->color_primaries;
    enc->color_trc = par->color_trc;
    enc->colorspace = par->color_space;
    enc->chroma_sample_location = par->chroma_location;
    // The encoder's thread count never follows --threads: the bytes written must not depend on
    // it. One thread, except for the default FFV1 below.
    enc->thread_count = 1;
    enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (output->format->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    for (const std::string& option : request.codecOptions) {
        const auto equals = option.find('=');
        av_dict_set(&options, option.substr(0, equals).c_str(), option.substr(equals + 1).c_str(),
                    0);
    }
    if (codec->id == AV_CODEC_ID_FFV1 && request.codec.empty()) {
        // The default lossless output: FFV1 version 3 with a checksum per slice, so damage is
        // found when the file is read back. A fixed count of four slices is encoded on four
        // threads; the stream depends on the slice count only, never on the threads.
        av_dict_set(&options, "level", "3", AV_DICT_DONT_OVERWRITE);
        av_dict_set(&options, "slicecrc", "1", AV_DICT_DONT_OVERWRITE);
        av_dict_set(&options, "slices", "4", AV_DICT_DONT_OVERWRITE);
        enc->thread_count = 4;
        enc->thread_type = FF_THREAD_SLICE;
    }
    int ret = avcodec_open2(enc, codec, &options);
    if (ret >= 0 && av_dict_count(options) > 0) {
        const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        *error = std::string("--codec-opt ") + unused->key + ": the " + codec->name +
                 " encoder has no such option";
        av_dict_free(&options);
        return false;
    }
    av_dict_free(&options);
    if (ret < 0) {
        *error = std::string("cannot open the ") + codec->name + " encoder: " + AvErrorText(ret);
        return false;
    }
    output->video = avformat_new_stream(output->format, nullptr);
    if (output->video == nullptr ||
        avcodec_parameters_from_context(output->video->codecpar, enc) < 0) {
        *error = "out of memory";
        return false;
    }
    output->video->time_base = enc->time_base;
    output->video->avg_frame_rate = enc->framerate;
    output->video->r_frame_rate = enc->framerate;
    output->video->sample_aspect_ratio = enc->sample_aspect_ratio;
    output->video->disposition = source->disposition;
    av_dict_copy(&output->video->metadata, source->metadata, 0);
    if (!SameSamples(output->encodedFormat, output->workingFormat)) {
        output->packer =
            sws_getContext(input.width, input.height, output->workingFormat, input.width,
                           input.height, output->encodedFormat,
                           SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        output->packed = av_frame_alloc();
        if (output->packer == nullptr || output->packed == nullptr) {
            *error = "cannot pack pixels back into " + FormatName(output->encodedFormat);
            return false;
        }
        int* inverse = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(output->packer, &inverse, &srcRange, &table, &dstRange,
                                 &brightness, &contrast, &saturation);
        const int range = input.fullRange ? 1 : 0;
        sws_setColorspaceDetails(output->packer, inverse, range, table, range, brightness, contrast,
                                 saturation);
    }
    return true;
}

// Audio, subtitles and data are copied where the container takes their codec.
void MapOtherStreams(const Input& input, Output* output) {
    const AVOutputFormat* container = output->format->oformat;
    const bool singleStreamContainer = std::string(container->name) == "yuv4mpegpipe";
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        const AVStream* source = input.format->streams[i];
        output->inputTimeBases.push_back(source->time_base);
        output->streamMap.push_back(-1);
        if (static_cast<int>(i) == input.videoStream) continue;
        const AVMediaType type = source->codecpar->codec_type;
        const bool copyable =
            type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE ||
            type == AVMEDIA_TYPE_DATA ||
            (type == AVMEDIA_TYPE_VIDEO && !(source->disposition & AV_DISPOSITION_ATTACHED_PIC));
        const int query =
            avformat_query_codec(container, source->codecpar->codec_id, FF_COMPLIANCE_NORMAL);
        const bool fits =
            !singleStreamContainer && (query == 1 || (query < 0 && type == AVMEDIA_TYPE_AUDIO));
        if (!copyable || !fits) {
            const char* kind = av_get_media_type_string(type);
            output->notes.push_back(
                "stream " + std::to_string(i) + " (" + (kind ? kind : "unknown") + ", " +
                avcodec_get_name(source->codecpar->codec_id) + ") is left out: the " +
                container->name + " container cannot hold it");
            continue;
        }
        AVStream* copy = avformat_new_stream(output->format, nullptr);
        if (copy == nullptr || avcodec_parameters_copy(copy->codecpar, source->codecpar) < 0) {
            continue;
        }
        copy->codecpar->codec_tag = 0;
        copy->time_base = source->time_base;
        copy->disposition = source->disposition;
        av_dict_copy(&copy->metadata, source->metadata, 0);
        output->streamMap[i] = copy->index;
    }
}

bool IsRegularOrMissing(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return true;
    return S_ISREG(info.st_mode);
}

std::string TemporaryNameFor(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory + "." + name + ".venthra-" + std::to_string(getpid()) + ".partial";
}

bool DrainEncoder(Output& output, std::string* error) {
    for (;;) {
        int ret = avcodec_receive_packet(output.encoder, output.packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            *error = "frame " + std::to_string(output.framesWritten) +
                     ": cannot encode: " + AvErrorText(ret);
            return false;
        }
        av_packet_rescale_ts(output.packet, output.encoder->time_base, output.video->time_base);
        output.packet->stream_index = output.video->index;
        ret = av_interleaved_write_frame(output.format, output.packet);
        if (ret < 0) {
            *error = "frame " + std::to_string(output.framesWritten) + ": cannot write " +
                     Describe(output.path) + ": " + AvErrorText(ret);
            return false;
        }
    }
}

}  // namespace

bool OpenOutput(const OutputRequest& request, const Input& input, Output* output,
                std::string* error) {
    output->path = request.path;
    const bool toStdout = request.path == "-";
    const AVOutputFormat* container = toStdout
                                          ? av_guess_format("yuv4mpegpipe", nullptr, nullptr)
                                          : av_guess_format(nullptr, request.path.c_str(), nullptr);
    if (container == nullptr) {
        *error = "cannot tell the output format from the name '" + request.path +
                 "'; use an extension such as .mkv, .avi or .y4m";
        return false;
    }
    int ret = avformat_alloc_output_context2(&output->format, container, nullptr, nullptr);
    if (ret < 0) {
        *error = "cannot set up the output: " + AvErrorText(ret);
        return false;
    }
    // High bit depths in Y4M are a widespread extension (x264 and ffmpeg read them).
    output->format->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // No random segment identifiers or version strings: the same input and settings must give
    // the same bytes on every run and for every --threads.
    output->format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = ChooseEncoder(request, container, error);
    if (codec == nullptr) return false;
    if (!SetUpEncoder(request, input, codec, output, error)) return false;
    MapOtherStreams(input, output);
    av_dict_copy(&output->format->metadata, input.format->metadata, 0);
    output->packet = av_packet_alloc();

    if (toStdout) {
        output->writePath = "pipe:1";
    } else if (IsRegularOrMissing(request.path)) {
        output->writePath = TemporaryNameFor(request.path);
        output->renameWhenDone = true;
    } else {
        output->writePath = request.path;  // a device or a named pipe: no rename possible
    }
    if (!(container->flags & AVFMT_NOFILE)) {
        ret = avio_open(&output->format->pb, output->writePath.c_str(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            *error = "cannot write " + Describe(request.path) + ": " + AvErrorText(ret);
            output->renameWhenDone = false;
            return false;
        }
    }
    ret = avformat_write_header(output->format, nullptr);
    if (ret < 0) {
        *error = "cannot write " + Describe(request.path) + ": " + AvErrorText(ret);
        return false;
    }
    output->headerWritten = true;
    return true;
}

bool WriteVideoFrame(Output& output, AVFrame* planar, std::string* error) {
    AVFrame* frame = planar;
    if (output.packer != nullptr) {
        av_frame_unref(output.packed);
        output.packed->format = output.encodedFormat;
        output.packed->width = planar->width;
        output.packed->height = planar->height;
        int ret = av_frame_get_buffer(output.packed, 0);
        if (ret >= 0) ret = sws_scale_frame(output.packer, output.packed, planar);
        if (ret >= 0) ret = av_frame_copy_props(output.packed, planar);
        if (ret < 0) {
            *error = "frame " + std::to_string(output.framesWritten) +
                     ": cannot pack pixels: " + AvErrorText(ret);
            return false;
        }
        frame = output.packed;
    }
    // yuvj and yuv of the same sampling hold the same samples; only the label differs.
    const int savedFormat = frame->format;
    const int64_t savedPts = frame->pts;
    frame->format = output.encodedFormat;
    if (frame->pts != AV_NOPTS_VALUE) {
        frame->pts = av_rescale_q(frame->pts, output.inputVideoTimeBase, output.encoder->time_base);
    }
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    int ret = avcodec_send_frame(output.encoder, frame);
    frame->format = savedFormat;
    frame->pts = savedPts;
    if (ret < 0) {
        *error = "frame " + std::to_string(output.framesWritten) +
                 ": cannot encode: " + AvErrorText(ret);
        return false;
    }
    if (!DrainEncoder(output, error)) return false;
    ++output.framesWritten;
    return true;
}

bool CopyPacket(Output& output, AVPacket* packet, std::string* error) {
    const int index = packet->stream_index;
    if (index < 0 || index >= static_cast<int>(output.streamMap.size()) ||
        output.streamMap[index] < 0) {
        return true;
    }
    AVStream* target = output.format->streams[output.streamMap[index]];
    av_packet_rescale_ts(packet, output.inputTimeBases[index], target->time_base);
    packet->stream_index = target->index;
    packet->pos = -1;
    const int ret = av_interleaved_write_frame(output.format, packet);
    if (ret < 0) {
        *error = "cannot write " + Describe(output.path) + " (stream " + std::to_string(index) +
                 "): " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool FinishOutput(Output& output, std::string* error) {
    int ret = avcodec_send_frame(output.encoder, nullptr);
    if (ret < 0 && ret != AVERROR_EOF) {
        *error = "cannot finish encoding: " + AvErrorText(ret);
        return false;
    }
    if (!DrainEncoder(output, error)) return false;
    ret = av_write_trailer(output.format);
    output.headerWritten = false;
    if (ret < 0) {
        *error = "cannot finish " + Describe(output.path) + ": " + AvErrorText(ret);
        return false;
    }
    if (output.format->pb != nullptr) {
        avio_flush(output.format->pb);
        ret = output.format->pb->error;
        const int closed = avio_closep(&output.format->pb);
        if (ret >= 0) ret = closed;
        if (ret < 0) {
            *error = "cannot finish " + Describe(output.path) + ": " + AvErrorText(ret);
            return false;
        }
    }
    if (output.renameWhenDone) {
        if (std::rename(output.writePath.c_str(), output.path.c_str()) != 0) {
            *error = "cannot rename the finished output to " + output.path + ": " +
                     AvErrorText(AVERROR(errno));
            return false;
        }
        output.renameWhenDone = false;
    }
    return true;
}

void AbandonOutput(Output* output) {
    if (output->format != nullptr) {
        if (output->format->pb != nullptr) avio_closep(&output->format->pb);
        avformat_free_context(output->format);
        output->format = nullptr;
    }
    if (output->renameWhenDone) {
        std::remove(output->writePath.c_str());
        output->renameWhenDone = false;
    }
    avcodec_free_context(&output->encoder);
    sws_freeContext(output->packer);
    output->packer = nullptr;
    av_frame_free(&output->packed);
    av_packet_free(&output->packet);
}

}  // namespace venthra
