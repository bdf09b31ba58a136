#include "venthra/video_writer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "venthra/y4m_writer.h"

namespace venthra {
namespace {

std::string FrameText(int64_t frame) {
    return "frame " + std::to_string(frame) + ": ";
}

bool SameSamples(AVPixelFormat a, AVPixelFormat b) {
    return WithoutFullRangeAlias(a) == WithoutFullRangeAlias(b);
}

bool AddVideoStream(const Input& input, VideoWriter* writer, std::string* error) {
    const AVStream* source = input.format->streams[input.videoStream];
    AVCodecContext* enc = writer->encoder.get();
    writer->stream = avformat_new_stream(writer->format, nullptr);
    if (writer->stream == nullptr ||
        avcodec_parameters_from_context(writer->stream->codecpar, enc) < 0) {
        *error = "out of memory";
        return false;
    }
    writer->stream->time_base = enc->time_base;
    writer->stream->avg_frame_rate = enc->framerate;
    writer->stream->r_frame_rate = enc->framerate;
    writer->stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    writer->stream->disposition = source->disposition;
    av_dict_copy(&writer->stream->metadata, source->metadata, 0);
    writer->inputTimeBase = source->time_base;
    return true;
}

// The filter works on planar frames; an encoder that stores the same samples packed gets them
// repacked, sample for sample.
bool SetUpPacker(const Input& input, VideoWriter* writer, std::string* error) {
    const AVPixelFormat working = input.layout.working;
    const AVPixelFormat encoded = writer->choice.encodedFormat;
    if (SameSamples(encoded, working)) return true;
    writer->packer.reset(
        sws_getContext(input.width, input.height, working, input.width, input.height, encoded,
                       SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    writer->packed = MakeFrame();
    if (writer->packer == nullptr || writer->packed == nullptr) {
        const char* name = av_get_pix_fmt_name(encoded);
        *error = std::string("cannot pack pixels back into ") + (name ? name : "unknown");
        return false;
    }
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(writer->packer.get(), &inverse, &srcRange, &table, &dstRange,
                             &brightness, &contrast, &saturation);
    const int range = input.fullRange ? 1 : 0;
    sws_setColorspaceDetails(writer->packer.get(), inverse, range, table, range, brightness,
                             contrast, saturation);
    return true;
}

// Encoders for the pipeline's workers: each is opened with the same choice and options as the
// stream's own, and must describe the stream exactly as it does, so that every packet could
// have come from the one encoder.
bool SetUpWorkerEncoders(const VideoRequest& request, const Input& input, VideoWriter* writer,
                         std::string* error) {
    const AVCodecContext* main = writer->encoder.get();
    for (int i = 0; i < request.workers; ++i) {
        CodecContextPtr enc = OpenEncoder(writer->choice, input, writer->format->oformat,
                                          request.codecOptions, error, request.workers);
        if (enc == nullptr) return false;
        const bool sameHeader =
            enc->extradata_size == main->extradata_size &&
            (main->extradata_size == 0 ||
             std::memcmp(enc->extradata, main->extradata, main->extradata_size) == 0);
        if (!sameHeader || enc->time_base.num != main->time_base.num ||
            enc->time_base.den != main->time_base.den) {
            *error = std::string("the ") + main->codec->name +
                     " encoder set up twice the same way describes the stream differently";
            return false;
        }
        writer->workerEncoders.push_back(std::move(enc));
    }
    return true;
}

// venthra's own FFV1 encoder where the request allows it: `own` insists on it, `auto` tells
// after the run why it was left out.
bool SetUpOwnForm(const VideoRequest& request, VideoWriter* writer, std::vector<std::string>* notes,
                  std::string* error) {
    if (request.ffv1Encoder == Ffv1EncoderChoice::libavcodec) return true;
    const EncoderChoice& choice = writer->choice;
    const bool defaultFfv1 = choice.chosenByDefault && choice.codec->id == AV_CODEC_ID_FFV1 &&
                             request.codecOptions.empty() && writer->packer == nullptr;
    if (!defaultFfv1) {
        if (request.ffv1Encoder != Ffv1EncoderChoice::own) return true;
        *error =
            "--ffv1-encoder own: the output is not the default FFV1 (.mkv, .avi or .nut, "
            "without --codec or --codec-opt), which is all venthra's own encoder writes";
        return false;
    }
    std::string whyNot;
    if (!SetUpOwnFfv1(choice, request.codecOptions, writer->encoder.get(), request.workers,
                      &writer->own, &whyNot, error)) {
        return false;
    }
    if (writer->own.used) {
        writer->form = VideoForm::ownFfv1;
        return true;
    }
    if (request.ffv1Encoder == Ffv1EncoderChoice::own) {
        *error = "--ffv1-encoder own: venthra's own FFV1 encoder " + whyNot;
        return false;
    }
    notes->push_back(
        "note: libavcodec encodes the FFV1 stream, more slowly, as venthra's own "
        "encoder " +
        whyNot + " (--ffv1-encoder libavcodec chooses it without this note)");
    return true;
}

// Interlaced frames coded as one picture carry their field order only in the container's tags,
// which some containers do not have.
std::string FieldOrderNotice(const VideoWriter& writer) {
    const AVFieldOrder order = writer.encoder->field_order;
    const char* container = writer.format->oformat->name;
    const bool interlaced = order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE;
    const bool recorded = writer.choice.interlaced || std::strcmp(container, "matroska") == 0 ||
                          std::strcmp(container, "mov") == 0 ||
                          std::strcmp(container, "yuv4mpegpipe") == 0;
    if (!interlaced || recorded) return "";
    return std::string("note: the ") + container +
           " container does not record that the video is interlaced, nor its field order; "
           "write .mkv to keep them";
}

bool IsInterlacedTopFirst(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_TB;
}

int64_t EncoderPts(const VideoWriter& writer, const AVCodecContext* enc, const AVFrame* frame) {
    if (frame->pts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return av_rescale_q(frame->pts, writer.inputTimeBase, enc->time_base);
}

// The frame's pts in the encoder's time base, later than the last frame's: a repeated or
// too close timestamp goes one tick on.
int64_t NextPts(VideoWriter& writer, const AVFrame* frame) {
    int64_t pts = EncoderPts(writer, writer.encoder.get(), frame);
    if (pts == AV_NOPTS_VALUE) {
        if (writer.lastPts == AV_NOPTS_VALUE) return pts;
        pts = writer.lastPts + 1;
    } else if (writer.lastPts != AV_NOPTS_VALUE && pts <= writer.lastPts) {
        pts = writer.lastPts + 1;
        ++writer.framesMovedLater;
    }
    writer.lastPts = pts;
    return pts;
}

bool MuxPacket(VideoWriter& writer, AVPacket* packet, std::string* error) {
    av_packet_rescale_ts(packet, writer.encoder->time_base, writer.stream->time_base);
    packet->stream_index = writer.stream->index;
    int ret = 0;
    {
        std::lock_guard<std::mutex> lock(writer.muxer);
        ret = av_interleaved_write_frame(writer.format, packet);
    }
    if (ret < 0) {
        *error = FrameText(writer.framesWritten) + "cannot write " + writer.where + ": " +
                 AvErrorText(ret);
        return false;
    }
    return true;
}

bool DrainEncoder(VideoWriter& writer, std::string* error) {
    for (;;) {
        int ret = avcodec_receive_packet(writer.encoder.get(), writer.packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            *error = FrameText(writer.framesWritten) + "cannot encode: " + AvErrorText(ret);
            return false;
        }
        if (!MuxPacket(writer, writer.packet.get(), error)) return false;
    }
}

bool EncodeOwnFrame(VideoWriter& writer, int encoder, int64_t frame, const AVFrame* planar,
                    int64_t pts, AVPacket* packet, std::string* error) {
    if (EncodeOwnFfv1(writer.own, encoder, planar, pts, packet, error)) return true;
    *error = FrameText(frame) + "cannot encode: " + *error;
    return false;
}

// Sends a frame to an encoder of the output with the fields the encoder reads set for it.
int SendToEncoder(const VideoWriter& writer, AVCodecContext* enc, AVFrame* frame, int64_t pts) {
    // The frame belongs to the pipeline: what is changed for the encoder is put back.
    struct Saved {
        int format, interlaced, topFirst;
        int64_t pts;
        AVPictureType pictType;
    };
    const Saved saved{frame->format, frame->interlaced_frame, frame->top_field_first, frame->pts,
                      frame->pict_type};
    // yuvj and yuv of the same sampling hold the same samples; only the label differs.
    frame->format = writer.choice.encodedFormat;
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    // The field order the stream is tagged with, on every frame, for encoders that code the
    // fields of each frame in that order.
    if (writer.choice.interlaced) {
        frame->interlaced_frame = 1;
        frame->top_field_first = IsInterlacedTopFirst(enc->field_order) ? 1 : 0;
    }
    const int ret = avcodec_send_frame(enc, frame);
    frame->format = saved.format;
    frame->interlaced_frame = saved.interlaced;
    frame->top_field_first = saved.topFirst;
    frame->pts = saved.pts;
    frame->pict_type = saved.pictType;
    return ret;
}

// A frame through the stream's libavcodec encoder, repacked first where it needs that.
bool EncodeOnWriter(VideoWriter& writer, AVFrame* planar, int64_t pts, std::string* error) {
    AVFrame* frame = planar;
    if (writer.packer != nullptr) {
        AVFrame* packed = writer.packed.get();
        av_frame_unref(packed);
        packed->format = writer.choice.encodedFormat;
        packed->width = planar->width;
        packed->height = planar->height;
        int ret = av_frame_get_buffer(packed, 0);
        if (ret >= 0) ret = sws_scale_frame(writer.packer.get(), packed, planar);
        if (ret >= 0) ret = av_frame_copy_props(packed, planar);
        if (ret < 0) {
            *error = FrameText(writer.framesWritten) + "cannot pack pixels: " + AvErrorText(ret);
            return false;
        }
        frame = packed;
    }
    const int ret = SendToEncoder(writer, writer.encoder.get(), frame, pts);
    if (ret < 0) {
        *error = FrameText(writer.framesWritten) + "cannot encode: " + AvErrorText(ret);
        return false;
    }
    return DrainEncoder(writer, error);
}

// The packet sized for the frame packed as Y4M, its buffer kept from frame to frame.
bool SizeY4mPacket(int64_t frame, const AVFrame* planar, AVPacket* packet, std::string* error) {
    const size_t bytes = Y4mFrameBytes(planar);
    if (bytes > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        *error = FrameText(frame) + "too large for a Y4M frame";
        return false;
    }
    const int size = static_cast<int>(bytes);
    const bool reusable = packet->buf != nullptr && av_buffer_is_writable(packet->buf) &&
                          packet->buf->size >= bytes + AV_INPUT_BUFFER_PADDING_SIZE;
    if (reusable) {
        packet->data = packet->buf->data;
        packet->size = size;
    } else {
        av_packet_unref(packet);
        if (av_new_packet(packet, size) < 0) {
            *error = FrameText(frame) + "out of memory";
            return false;
        }
    }
    return true;
}

bool PackY4mPacket(int64_t frame, const AVFrame* planar, AVPacket* packet, std::string* error) {
    if (!SizeY4mPacket(frame, planar, packet, error)) return false;
    PackY4mFrame(planar, packet->data);
    return true;
}

bool WriteY4mPacket(VideoWriter& writer, const AVPacket* packet, std::string* error) {
    AVIOContext* pb = writer.format->pb;
    // Written straight through, a piece may not exceed what the protocol takes at once (256 KiB
    // for a file; a pipe has no limit).
    const int piece = pb->max_packet_size > 0 ? pb->max_packet_size : packet->size;
    for (int done = 0; done < packet->size && pb->error >= 0; done += piece) {
        avio_write(pb, packet->data + done, std::min(piece, packet->size - done));
    }
    if (pb->error < 0) {
        *error = FrameText(writer.framesWritten) + "cannot write " + writer.where + ": " +
                 AvErrorText(pb->error);
        return false;
    }
    return true;
}

// A frame's packed bytes into the Y4M output, after repeats of the frame before it for as many
// frames as the input's timestamps skip; a frame whose time is already taken follows on.
bool WriteY4mInTime(VideoWriter& writer, const AVFrame* frame, const AVPacket* packet,
                    std::string* error) {
    const int64_t pts = EncoderPts(writer, writer.encoder.get(), frame);
    int64_t slot = writer.framesWritten + writer.framesRepeated;
    if (pts != AV_NOPTS_VALUE) {
        if (writer.firstY4mPts == AV_NOPTS_VALUE) writer.firstY4mPts = pts - slot;
        const int64_t due = pts - writer.firstY4mPts;
        if (due > slot && writer.held->size > 0) {
            if (writer.gaps++ == 0) {
                writer.firstGapSeconds =
                    static_cast<double>(slot) * av_q2d(writer.encoder->time_base);
            }
            for (; slot < due; ++slot) {
                if (!WriteY4mPacket(writer, writer.held.get(), error)) return false;
                ++writer.framesRepeated;
            }
        } else if (due < slot) {
            ++writer.framesMovedLater;
        }
    }
    if (!WriteY4mPacket(writer, packet, error)) return false;
    av_packet_unref(writer.held.get());
    if (av_packet_ref(writer.held.get(), packet) < 0) {
        *error = FrameText(writer.framesWritten) + "out of memory";
        return false;
    }
    return true;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace

std::vector<std::string> TimingNotes(const VideoWriter& writer) {
    std::vector<std::string> notes;
    if (writer.framesRepeated > 0) {
        notes.push_back("note: " + std::to_string(writer.framesRepeated) +
                        (writer.framesRepeated == 1 ? " frame" : " frames") +
                        " added to hold time across " + std::to_string(writer.gaps) +
                        (writer.gaps == 1 ? " gap" : " gaps") +
                        " in the input's timestamps (each a repeat of the frame before the gap; "
                        "the first at " +
                        SecondsText(writer.firstGapSeconds) +
                        "), so that Y4M, which has no "
                        "timestamps, stays in time with the sound");
    }
    if (writer.framesMovedLater > 0) {
        const bool one = writer.framesMovedLater == 1;
        notes.push_back("note: " + std::to_string(writer.framesMovedLater) +
                        (one ? " frame" : " frames") + " with the timestamp of the frame before " +
                        (one ? "it" : "them") + " or an earlier one " + (one ? "was" : "were") +
                        " written one " +
                        (writer.form == VideoForm::y4m ? "frame" : "tick of the output's clock") +
                        " after the frame before");
    }
    return notes;
}

Y4mStream Y4mStreamOf(const VideoWriter& writer) {
    const AVCodecParameters* par = writer.stream->codecpar;
    Y4mStream stream;
    stream.width = par->width;
    stream.height = par->height;
    stream.format = static_cast<AVPixelFormat>(par->format);
    stream.timeBase = writer.stream->time_base;
    stream.sampleAspect = writer.stream->sample_aspect_ratio;
    stream.fieldOrder = par->field_order;
    stream.range = par->color_range;
    stream.chromaLocation = par->chroma_location;
    return stream;
}

bool OpenVideoWriter(const VideoRequest& request, const Input& input, AVFormatContext* format,
                     const std::string& where, VideoWriter* writer, std::vector<std::string>* notes,
                     std::string* error) {
    writer->format = format;
    writer->where = where;
    const AVOutputFormat* container = format->oformat;
    if (!ChooseEncoder(request.codec, container, input, &writer->choice, error)) return false;
    writer->encoder = OpenEncoder(writer->choice, input, container, request.codecOptions, error);
    if (writer->encoder == nullptr) return false;
    writer->packet = MakePacket();
    writer->held = MakePacket();
    writer->spare = MakePacket();
    if (writer->packet == nullptr || writer->held == nullptr || writer->spare == nullptr) {
        *error = "out of memory";
        return false;
    }
    if (!AddVideoStream(input, writer, error) || !SetUpPacker(input, writer, error)) return false;
    const bool manyWorkers = request.workers >= 2;
    if (std::strcmp(container->name, "yuv4mpegpipe") == 0) {
        // Y4M is written here for every format it has tags for; the others are refused before
        // any file is made. Frames are filtered straight into their packets where the machine's
        // sample order is Y4M's, else packed on the workers when there are several.
        if (Y4mHeader(Y4mStreamOf(*writer)).empty()) {
            *error = "Y4M cannot hold " + std::string(av_get_pix_fmt_name(input.layout.working)) +
                     " (it holds " + Y4mFormatsText() + "); write .mkv (lossless FFV1) instead";
            return false;
        }
        writer->form = VideoForm::y4m;
        writer->filtersIntoPackets = Y4mPlanesFitInPlace();
        writer->encodesOnWorkers = !writer->filtersIntoPackets && manyWorkers;
        if (request.ffv1Encoder == Ffv1EncoderChoice::own) {
            *error = "--ffv1-encoder own: Y4M holds the frames raw; write .mkv for FFV1";
            return false;
        }
    } else {
        if (!SetUpOwnForm(request, writer, notes, error)) return false;
        // The own encoder encodes on the workers when there are several, else on the writer
        // (with a helper thread); a libavcodec encoder only when every frame is coded alone.
        if (writer->form == VideoForm::ownFfv1) {
            writer->encodesOnWorkers = manyWorkers;
        } else if (manyWorkers && writer->packer == nullptr &&
                   CodesEveryFrameAlone(writer->encoder.get())) {
            if (!SetUpWorkerEncoders(request, input, writer, error)) return false;
            writer->encodesOnWorkers = true;
        }
    }
    const std::string lossy = LossyNotice(writer->choice, request.codecOptions);
    if (!lossy.empty()) notes->push_back(lossy);
    const std::string fields = FieldOrderNotice(*writer);
    if (!fields.empty()) notes->push_back(fields);
    return true;
}

bool PlaceFrame(int64_t frame, const AVFrame* source, AVFrame* result, AVPacket* packet,
                std::string* error) {
    // The frame's hold on the packet's buffer from the last time goes first, so that the buffer
    // is the packet's alone again and can be reused.
    av_frame_unref(result);
    result->format = source->format;
    result->width = source->width;
    result->height = source->height;
    if (!SizeY4mPacket(frame, result, packet, error)) return false;
    result->buf[0] = av_buffer_ref(packet->buf);
    if (result->buf[0] == nullptr || av_frame_copy_props(result, source) < 0) {
        *error = FrameText(frame) + "out of memory";
        return false;
    }
    PlaceY4mPlanes(result, packet->data);
    return true;
}

bool EncodeFrameOnWorker(VideoWriter& writer, int worker, int64_t frame, AVFrame* result,
                         AVPacket* packet, std::string* error) {
    switch (writer.form) {
        case VideoForm::y4m:
            return PackY4mPacket(frame, result, packet, error);
        case VideoForm::ownFfv1:
            return EncodeOwnFrame(writer, worker, frame, result,
                                  EncoderPts(writer, writer.encoder.get(), result), packet, error);
        case VideoForm::libavcodec:
            break;
    }
    av_packet_unref(packet);
    AVCodecContext* enc = writer.workerEncoders[static_cast<size_t>(worker)].get();
    int ret = SendToEncoder(writer, enc, result, EncoderPts(writer, enc, result));
    // A frame coded alone comes out as one packet at once.
    if (ret >= 0) ret = avcodec_receive_packet(enc, packet);
    if (ret < 0) {
        *error = FrameText(frame) + "cannot encode: " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool WriteFrame(VideoWriter& writer, AVFrame* result, AVPacket* packet, std::string* error) {
    const bool encoded = writer.encodesOnWorkers || writer.filtersIntoPackets;
    if (writer.form == VideoForm::y4m) {
        // Packed here, the frame goes into whichever of the writer's two packets `held` does
        // not hold.
        if (!encoded) std::swap(writer.packet, writer.spare);
        const bool ok =
            (encoded || PackY4mPacket(writer.framesWritten, result, writer.packet.get(), error)) &&
            WriteY4mInTime(writer, result, encoded ? packet : writer.packet.get(), error);
        if (ok) ++writer.framesWritten;
        return ok;
    }
    const int64_t pts = NextPts(writer, result);
    // Frames encoded on the workers are coded alone, their packets presented as decoded.
    if (encoded) packet->pts = packet->dts = pts;
    bool ok = false;
    switch (writer.form) {
        case VideoForm::y4m:
            break;
        case VideoForm::ownFfv1:
            if (!encoded) {
                packet = writer.packet.get();
                if (!EncodeOwnFrame(writer, 0, writer.framesWritten, result, pts, packet, error)) {
                    return false;
                }
            }
            ok = MuxPacket(writer, packet, error);
            break;
        case VideoForm::libavcodec:
            ok = encoded ? MuxPacket(writer, packet, error)
                         : EncodeOnWriter(writer, result, pts, error);
            break;
    }
    if (ok) ++writer.framesWritten;
    return ok;
}

bool FinishVideo(VideoWriter& writer, std::string* error) {
    if (writer.form == VideoForm::y4m) return true;
    const int ret = avcodec_send_frame(writer.encoder.get(), nullptr);
    if (ret < 0 && ret != AVERROR_EOF) {
        *error = "cannot finish encoding: " + AvErrorText(ret);
        return false;
    }
    return DrainEncoder(writer, error);
}

void ReleaseWorkerEncoders(VideoWriter& writer) {
    writer.workerEncoders.clear();
}

}  // namespace venthra
