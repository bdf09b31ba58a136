#include "venthra/input.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

// The frame sizes the editor's module takes; venthra keeps to them so that its results can be
// compared with the module's frame for frame.
constexpr int32_t kMaxFrameWidth = 1008;
constexpr int32_t kMaxFrameHeight = 480;

std::string Describe(const std::string& path) {
    return path == "-" ? "stdin" : path;
}

bool UnpackInto(Input& input, AVFrame* source, AVFrame* planar, std::string* error) {
    planar->format = input.layout.working;
    planar->width = source->width;
    planar->height = source->height;
    int ret = av_frame_get_buffer(planar, 0);
    if (ret >= 0) ret = sws_scale_frame(input.unpacker, planar, source);
    if (ret < 0) {
        *error = "frame " + std::to_string(input.framesDecoded) +
                 ": cannot unpack pixels: " + AvErrorText(ret);
        return false;
    }
    av_frame_copy_props(planar, source);
    return true;
}

bool CreateUnpacker(Input& input, std::string* error) {
    if (!input.layout.needsUnpacking) return true;
    // Nearest-neighbour and bit-exact: unpacking must only move samples, never filter them.
    input.unpacker =
        sws_getContext(input.width, input.height, input.decodedFormat, input.width, input.height,
                       input.layout.working, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr,
                       nullptr, nullptr);
    if (input.unpacker == nullptr) {
        *error =
            std::string("cannot unpack pixel format ") + av_get_pix_fmt_name(input.decodedFormat);
        return false;
    }
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(input.unpacker, &inverse, &srcRange, &table, &dstRange, &brightness,
                             &contrast, &saturation);
    const int range = input.fullRange ? 1 : 0;
    sws_setColorspaceDetails(input.unpacker, inverse, range, table, range, brightness, contrast,
                             saturation);
    return true;
}

// Turns the decoder's output into a planar frame with its presentation time.
ReadKind DeliverFrame(Input& input, AVFrame* frame, std::string* error) {
    AVFrame* decoded = input.decoded;
    const int64_t number = input.framesDecoded;
    if ((decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 || decoded->decode_error_flags != 0) {
        *error = "frame " + std::to_string(number) + ": corrupt data in the input";
        return ReadKind::failed;
    }
    if (decoded->width != input.width || decoded->height != input.height ||
        decoded->format != input.decodedFormat) {
        *error = "frame " + std::to_string(number) + ": size or pixel format changes from " +
                 std::to_string(input.width) + "x" + std::to_string(input.height) +
                 " mid-stream; not supported";
        return ReadKind::failed;
    }
    decoded->pts = decoded->best_effort_timestamp;
    if (input.layout.needsUnpacking) {
        if (!UnpackInto(input, decoded, frame, error)) return ReadKind::failed;
        av_frame_unref(decoded);
    } else {
        av_frame_move_ref(frame, decoded);
    }
    ++input.framesDecoded;
    return ReadKind::frame;
}

bool TrailingBytesCheckPasses(Input& input, std::string* error) {
    if (!input.checkTrailingBytes || input.endOfLastFrame < 0) return true;
    const int64_t stoppedAt = avio_tell(input.format->pb);
    if (stoppedAt > input.endOfLastFrame) {
        *error =
            "input is truncated: frame " + std::to_string(input.framesDecoded) + " is incomplete";
        return false;
    }
    return true;
}

}  // namespace

bool OpenInput(const std::string& path, Input* input, std::string* error) {
    const bool fromStdin = path == "-";
    const AVInputFormat* forced = fromStdin ? av_find_input_format("yuv4mpegpipe") : nullptr;
    int ret =
        avformat_open_input(&input->format, fromStdin ? "pipe:0" : path.c_str(), forced, nullptr);
    if (ret < 0) {
        *error = "cannot read " + Describe(path) + ": " + AvErrorText(ret);
        return false;
    }
    ret = avformat_find_stream_info(input->format, nullptr);
    if (ret < 0) {
        *error = "cannot read " + Describe(path) + ": " + AvErrorText(ret);
        return false;
    }
    const AVCodec* codec = nullptr;
    ret = av_find_best_stream(input->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (ret < 0) {
        *error = Describe(path) + " has no video stream that can be decoded";
        return false;
    }
    input->videoStream = ret;
    AVStream* stream = input->format->streams[ret];
    input->decoder = avcodec_alloc_context3(codec);
    if (input->decoder == nullptr ||
        avcodec_parameters_to_context(input->decoder, stream->codecpar) < 0) {
        *error = "cannot set up the video decoder";
        return false;
    }
    input->decoder->pkt_timebase = stream->time_base;
    input->decoder->err_recognition |= AV_EF_EXPLODE;
    // Decoders give the same pictures on any number of threads; let them use the cores.
    input->decoder->thread_count = 0;
    ret = avcodec_open2(input->decoder, codec, nullptr);
    if (ret < 0) {
        *error = std::string("cannot open the ") + codec->name + " decoder: " + AvErrorText(ret);
        return false;
    }
    input->packet = av_packet_alloc();
    input->decoded = av_frame_alloc();
    input->width = stream->codecpar->width;
    input->height = stream->codecpar->height;
    input->decodedFormat = static_cast<AVPixelFormat>(stream->codecpar->format);
    input->layout = ChoosePlanarLayout(input->decodedFormat);
    input->fullRange = input->layout.fullRange || stream->codecpar->color_range == AVCOL_RANGE_JPEG;
    input->checkTrailingBytes = std::string(input->format->iformat->name) == "yuv4mpegpipe";
    if (stream->nb_frames > 0) {
        input->expectedFrames = stream->nb_frames;
    } else if (input->format->duration > 0 && stream->avg_frame_rate.num > 0) {
        input->expectedFrames =
            av_rescale_q(input->format->duration, AV_TIME_BASE_Q, av_inv_q(stream->avg_frame_rate));
    }
    if (input->layout.accepted && !CreateUnpacker(*input, error)) return false;
    return true;
}

bool CheckInputCanBeFiltered(const Input& input, std::string* error) {
    if (!input.layout.accepted) {
        *error = input.layout.refusal;
        return false;
    }
    if (input.width <= 0 || input.height <= 0) {
        *error = "the video stream has no frame size";
        return false;
    }
    if (input.width > kMaxFrameWidth || input.height > kMaxFrameHeight) {
        *error = "frames of " + std::to_string(input.width) + "x" + std::to_string(input.height) +
                 " are larger than the filter's limit of " + std::to_string(kMaxFrameWidth) + "x" +
                 std::to_string(kMaxFrameHeight) + "; scale or crop first";
        return false;
    }
    return true;
}

void CloseInput(Input* input) {
    sws_freeContext(input->unpacker);
    input->unpacker = nullptr;
    av_frame_free(&input->decoded);
    av_packet_free(&input->packet);
    avcodec_free_context(&input->decoder);
    avformat_close_input(&input->format);
}

ReadKind ReadNext(Input& input, AVFrame* frame, AVPacket* packet, std::string* error) {
    for (;;) {
        if (input.decoderEnded) return ReadKind::end;
        int ret = avcodec_receive_frame(input.decoder, input.decoded);
        if (ret >= 0) return DeliverFrame(input, frame, error);
        if (ret == AVERROR_EOF) {
            input.decoderEnded = true;
            return TrailingBytesCheckPasses(input, error) ? ReadKind::end : ReadKind::failed;
        }
        if (ret != AVERROR(EAGAIN)) {
            *error = "frame " + std::to_string(input.framesDecoded) +
                     ": cannot decode: " + AvErrorText(ret);
            return ReadKind::failed;
        }
        if (input.demuxerEnded) {
            // The decoder wants more input after the flush; nothing more will come.
            input.decoderEnded = true;
            return ReadKind::end;
        }
        ret = av_read_frame(input.format, input.packet);
        if (ret == AVERROR_EOF) {
            input.demuxerEnded = true;
            avcodec_send_packet(input.decoder, nullptr);
            continue;
        }
        if (ret < 0) {
            *error = "frame " + std::to_string(input.framesDecoded) +
                     ": cannot read the input: " + AvErrorText(ret);
            return ReadKind::failed;
        }
        if (input.packet->stream_index != input.videoStream) {
            av_packet_move_ref(packet, input.packet);
            return ReadKind::otherPacket;
        }
        if ((input.packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
            *error =
                "frame " + std::to_string(input.framesDecoded) + ": corrupt packet in the input";
            av_packet_unref(input.packet);
            return ReadKind::failed;
        }
        if (input.packet->pos >= 0) input.endOfLastFrame = input.packet->pos + input.packet->size;
        ret = avcodec_send_packet(input.decoder, input.packet);
        av_packet_unref(input.packet);
        if (ret < 0 && ret != AVERROR(EAGAIN)) {
            *error = "frame " + std::to_string(input.framesDecoded) +
                     ": cannot decode: " + AvErrorText(ret);
            return ReadKind::failed;
        }
        // EAGAIN cannot happen here: every frame is received before the next packet is sent.
    }
}

}  // namespace venthra
