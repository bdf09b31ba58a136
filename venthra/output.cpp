#include "venthra/output.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "venthra/pipe_size.h"
#include "venthra/y4m_writer.h"

namespace venthra {
namespace {

std::string Describe(const std::string& path) {
    return path == "-" ? "stdout" : path;
}

bool SameSamples(AVPixelFormat a, AVPixelFormat b) {
    return WithoutFullRangeAlias(a) == WithoutFullRangeAlias(b);
}

bool CreateContainer(const OutputRequest& request, Output* output, std::string* error) {
    const bool toStdout = request.path == "-";
    const AVOutputFormat* container = toStdout
                                          ? av_guess_format("yuv4mpegpipe", nullptr, nullptr)
                                          : av_guess_format(nullptr, request.path.c_str(), nullptr);
    if (container == nullptr) {
        *error = "cannot tell the output format from the name '" + request.path +
                 "'; use an extension such as .mkv, .avi or .y4m";
        return false;
    }
    AVFormatContext* format = nullptr;
    const int ret = avformat_alloc_output_context2(&format, container, nullptr, nullptr);
    if (ret < 0) {
        *error = "cannot set up the output: " + AvErrorText(ret);
        return false;
    }
    output->format.reset(format);
    // High bit depths in Y4M are a widespread extension (x264 and ffmpeg read them).
    format->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // No random segment identifiers or version strings: the same input and settings must give
    // the same bytes on every run and for every --threads.
    format->flags |= AVFMT_FLAG_BITEXACT;
    return true;
}

bool AddVideoStream(const Input& input, Output* output, std::string* error) {
    const AVStream* source = input.format->streams[input.videoStream];
    AVCodecContext* enc = output->encoder.get();
    output->video = avformat_new_stream(output->format.get(), nullptr);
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
    output->inputVideoTimeBase = source->time_base;
    return true;
}

// The filter works on planar frames; an encoder that stores the same samples packed gets them
// repacked, sample for sample.
bool SetUpPacker(const Input& input, Output* output, std::string* error) {
    output->workingFormat = input.layout.working;
    const AVPixelFormat encoded = output->choice.encodedFormat;
    if (SameSamples(encoded, output->workingFormat)) return true;
    output->packer.reset(sws_getContext(
        input.width, input.height, output->workingFormat, input.width, input.height, encoded,
        SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    output->packed = MakeFrame();
    if (output->packer == nullptr || output->packed == nullptr) {
        const char* name = av_get_pix_fmt_name(encoded);
        *error = std::string("cannot pack pixels back into ") + (name ? name : "unknown");
        return false;
    }
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(output->packer.get(), &inverse, &srcRange, &table, &dstRange,
                             &brightness, &contrast, &saturation);
    const int range = input.fullRange ? 1 : 0;
    sws_setColorspaceDetails(output->packer.get(), inverse, range, table, range, brightness,
                             contrast, saturation);
    return true;
}

Y4mStream Y4mStreamOf(const Output& output) {
    const AVCodecParameters* par = output.video->codecpar;
    Y4mStream stream;
    stream.width = par->width;
    stream.height = par->height;
    stream.format = static_cast<AVPixelFormat>(par->format);
    stream.timeBase = output.video->time_base;
    stream.sampleAspect = output.video->sample_aspect_ratio;
    stream.fieldOrder = par->field_order;
    stream.range = par->color_range;
    stream.chromaLocation = par->chroma_location;
    return stream;
}

// Y4M is written here for every format it has tags for; the others are refused before any
// file is made.
bool SetUpOwnY4m(Output* output, std::string* error) {
    output->ownY4m = std::strcmp(output->format->oformat->name, "yuv4mpegpipe") == 0;
    if (!output->ownY4m) return true;
    if (!Y4mHeader(Y4mStreamOf(*output)).empty()) return true;
    *error = "Y4M cannot hold " + std::string(av_get_pix_fmt_name(output->workingFormat)) +
             " (it holds " + Y4mFormatsText() + "); write .mkv (lossless FFV1) instead";
    return false;
}

bool OpenFileAndWriteHeader(Output* output, std::string* error) {
    AVFormatContext* format = output->format.get();
    if (!(format->oformat->flags & AVFMT_NOFILE)) {
        StartWriting(output->file);
        const int ret = avio_open(&format->pb, output->file.writePath.c_str(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            *error = "cannot write " + Describe(output->file.path) + ": " + AvErrorText(ret);
            return false;
        }
    }
    int ret = 0;
    if (output->ownY4m) {
        // Every frame reaches the writer as one block: written straight from it, in one call,
        // instead of through FFmpeg's 32 KiB buffer in many.
        format->pb->direct = 1;
        if (output->file.target == OutputTarget::standardOutput) EnlargePipe(STDOUT_FILENO);
        const std::string header = Y4mHeader(Y4mStreamOf(*output));
        avio_write(format->pb, reinterpret_cast<const unsigned char*>(header.data()),
                   static_cast<int>(header.size()));
        ret = format->pb->error;
    } else {
        ret = avformat_write_header(format, nullptr);
    }
    if (ret < 0) {
        *error = "cannot write " + Describe(output->file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return true;
}

// Encoders for the pipeline's workers, when frames can be encoded apart: each is opened with
// the same choice and options as the stream's own, and must describe the stream exactly as it
// does, so that every packet could have come from the one encoder.
bool SetUpWorkerEncoders(const OutputRequest& request, const Input& input, Output* output,
                         std::string* error) {
    const AVCodecContext* main = output->encoder.get();
    if (request.workers < 2 || output->packer != nullptr || output->ownY4m ||
        output->ownFfv1.used || !CodesEveryFrameAlone(main)) {
        return true;
    }
    for (int i = 0; i < request.workers; ++i) {
        CodecContextPtr enc = OpenEncoder(output->choice, input, output->format->oformat,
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
        output->workerEncoders.push_back(std::move(enc));
    }
    return true;
}

bool MuxVideoPacket(Output& output, AVPacket* packet, std::string* error) {
    av_packet_rescale_ts(packet, output.encoder->time_base, output.video->time_base);
    packet->stream_index = output.video->index;
    const int ret = av_interleaved_write_frame(output.format.get(), packet);
    if (ret < 0) {
        *error = "frame " + std::to_string(output.framesWritten) + ": cannot write " +
                 Describe(output.file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool DrainEncoder(Output& output, std::string* error) {
    for (;;) {
        int ret = avcodec_receive_packet(output.encoder.get(), output.packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            *error = "frame " + std::to_string(output.framesWritten) +
                     ": cannot encode: " + AvErrorText(ret);
            return false;
        }
        if (!MuxVideoPacket(output, output.packet.get(), error)) return false;
    }
}

bool CloseFile(Output& output, std::string* error) {
    AVIOContext*& pb = output.format->pb;
    if (pb == nullptr || (output.format->oformat->flags & AVFMT_NOFILE)) return true;
    avio_flush(pb);
    int ret = pb->error;
    const int closed = avio_closep(&pb);
    if (ret >= 0) ret = closed;
    if (ret < 0) {
        *error = "cannot finish " + Describe(output.file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return true;
}

// Flushes the encoder, writes the trailer and closes the file; the bytes are then complete
// under the name they were written to.
bool CompleteStream(Output& output, std::string* error) {
    if (output.ownY4m) return CloseFile(output, error);
    int ret = avcodec_send_frame(output.encoder.get(), nullptr);
    if (ret < 0 && ret != AVERROR_EOF) {
        *error = "cannot finish encoding: " + AvErrorText(ret);
        return false;
    }
    if (!DrainEncoder(output, error)) return false;
    if (!FlushStreamCopies(output.copies, output.format.get(), error)) return false;
    ret = av_write_trailer(output.format.get());
    if (ret < 0) {
        *error = "cannot finish " + Describe(output.file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return CloseFile(output, error);
}

// Interlaced frames coded as one picture carry their field order only in the container's tags,
// which some containers do not have.
std::string FieldOrderNotice(const Output& output) {
    const AVFieldOrder order = output.encoder->field_order;
    const char* container = output.format->oformat->name;
    const bool interlaced = order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE;
    const bool recorded = output.choice.interlaced || std::strcmp(container, "matroska") == 0 ||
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

int64_t EncoderPts(const Output& output, const AVCodecContext* enc, const AVFrame* frame) {
    if (frame->pts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return av_rescale_q(frame->pts, output.inputVideoTimeBase, enc->time_base);
}

bool EncodeOwnFrame(Output& output, int encoder, int64_t frame, const AVFrame* planar,
                    AVPacket* packet, std::string* error) {
    const int64_t pts = EncoderPts(output, output.encoder.get(), planar);
    if (EncodeOwnFfv1(output.ownFfv1, encoder, planar, pts, packet, error)) return true;
    *error = "frame " + std::to_string(frame) + ": cannot encode: " + *error;
    return false;
}

// Sends a frame to an encoder of the output with the fields the encoder reads set for it.
int SendToEncoder(const Output& output, AVCodecContext* enc, AVFrame* frame) {
    // The frame belongs to the pipeline: what is changed for the encoder is put back.
    struct Saved {
        int format, interlaced, topFirst;
        int64_t pts;
        AVPictureType pictType;
    };
    const Saved saved{frame->format, frame->interlaced_frame, frame->top_field_first, frame->pts,
                      frame->pict_type};
    // yuvj and yuv of the same sampling hold the same samples; only the label differs.
    frame->format = output.choice.encodedFormat;
    frame->pts = EncoderPts(output, enc, frame);
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    // The field order the stream is tagged with, on every frame, for encoders that code the
    // fields of each frame in that order.
    if (output.choice.interlaced) {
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

// The packet sized for the frame packed as Y4M, its buffer kept from frame to frame.
bool SizeY4mPacket(int64_t frame, const AVFrame* planar, AVPacket* packet, std::string* error) {
    const size_t bytes = Y4mFrameBytes(planar);
    if (bytes > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        *error = "frame " + std::to_string(frame) + ": too large for a Y4M frame";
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
            *error = "frame " + std::to_string(frame) + ": out of memory";
            return false;
        }
    }
    return true;
}

// The frame packed as Y4M into the packet.
bool PackY4mPacket(int64_t frame, const AVFrame* planar, AVPacket* packet, std::string* error) {
    if (!SizeY4mPacket(frame, planar, packet, error)) return false;
    PackY4mFrame(planar, packet->data);
    return true;
}

bool WriteY4mPacket(Output& output, const AVPacket* packet, std::string* error) {
    AVIOContext* pb = output.format->pb;
    // Written straight through, a piece may not exceed what the protocol takes at once (256 KiB
    // for a file; a pipe has no limit).
    const int piece = pb->max_packet_size > 0 ? pb->max_packet_size : packet->size;
    for (int done = 0; done < packet->size && pb->error >= 0; done += piece) {
        avio_write(pb, packet->data + done, std::min(piece, packet->size - done));
    }
    if (pb->error < 0) {
        *error = "frame " + std::to_string(output.framesWritten) + ": cannot write " +
                 Describe(output.file.path) + ": " + AvErrorText(pb->error);
        return false;
    }
    ++output.framesWritten;
    return true;
}

}  // namespace

bool OpenOutput(const OutputRequest& request, const Input& input, Output* output,
                std::string* error) {
    if (!CheckOutputIsSafe(request.inputPath, request.path, request.overwrite, error)) {
        return false;
    }
    output->file = PlanOutputFile(request.path, request.overwrite);
    if (!CreateContainer(request, output, error)) return false;
    const AVOutputFormat* container = output->format->oformat;
    if (!ChooseEncoder(request.codec, container, input, &output->choice, error)) return false;
    output->encoder = OpenEncoder(output->choice, input, container, request.codecOptions, error);
    if (output->encoder == nullptr) return false;
    if (!AddVideoStream(input, output, error)) return false;
    if (!SetUpPacker(input, output, error)) return false;
    if (!SetUpOwnY4m(output, error)) return false;
    output->packsY4mApart = output->ownY4m && request.workers >= 2;
    if (output->packer == nullptr && !output->ownY4m &&
        !SetUpOwnFfv1(output->choice, input, container, request.codecOptions, output->encoder.get(),
                      request.workers, &output->ownFfv1, error)) {
        return false;
    }
    output->ownFfv1Apart = output->ownFfv1.used && request.workers >= 2;
    if (!SetUpWorkerEncoders(request, input, output, error)) return false;
    if (!AddStreamCopies(input, output->format.get(), &output->copies, error)) return false;
    av_dict_copy(&output->format->metadata, input.format->metadata, 0);
    output->packet = MakePacket();
    if (output->packet == nullptr) {
        *error = "out of memory";
        return false;
    }
    const std::string lossy = LossyNotice(output->choice, request.codecOptions);
    if (!lossy.empty()) output->notes.push_back(lossy);
    const std::string fields = FieldOrderNotice(*output);
    if (!fields.empty()) output->notes.push_back(fields);
    for (const std::string& notice : output->copies.notices) output->notes.push_back(notice);
    return OpenFileAndWriteHeader(output, error);
}

bool WriteVideoFrame(Output& output, AVFrame* planar, std::string* error) {
    if (output.ownY4m) {
        return PackY4mPacket(output.framesWritten, planar, output.packet.get(), error) &&
               WriteY4mPacket(output, output.packet.get(), error);
    }
    if (output.ownFfv1.used) {
        if (!EncodeOwnFrame(output, 0, output.framesWritten, planar, output.packet.get(), error) ||
            !MuxVideoPacket(output, output.packet.get(), error)) {
            return false;
        }
        ++output.framesWritten;
        return true;
    }
    AVFrame* frame = planar;
    if (output.packer != nullptr) {
        AVFrame* packed = output.packed.get();
        av_frame_unref(packed);
        packed->format = output.choice.encodedFormat;
        packed->width = planar->width;
        packed->height = planar->height;
        int ret = av_frame_get_buffer(packed, 0);
        if (ret >= 0) ret = sws_scale_frame(output.packer.get(), packed, planar);
        if (ret >= 0) ret = av_frame_copy_props(packed, planar);
        if (ret < 0) {
            *error = "frame " + std::to_string(output.framesWritten) +
                     ": cannot pack pixels: " + AvErrorText(ret);
            return false;
        }
        frame = packed;
    }
    const int ret = SendToEncoder(output, output.encoder.get(), frame);
    if (ret < 0) {
        *error = "frame " + std::to_string(output.framesWritten) +
                 ": cannot encode: " + AvErrorText(ret);
        return false;
    }
    if (!DrainEncoder(output, error)) return false;
    ++output.framesWritten;
    return true;
}

bool EncodeFrameApart(Output& output, int worker, int64_t frame, AVFrame* planar, AVPacket* encoded,
                      std::string* error) {
    if (output.ownY4m) return PackY4mPacket(frame, planar, encoded, error);
    if (output.ownFfv1Apart) return EncodeOwnFrame(output, worker, frame, planar, encoded, error);
    av_packet_unref(encoded);
    AVCodecContext* enc = output.workerEncoders[static_cast<size_t>(worker)].get();
    int ret = SendToEncoder(output, enc, planar);
    // A frame coded alone comes out as one packet at once.
    if (ret >= 0) ret = avcodec_receive_packet(enc, encoded);
    if (ret < 0) {
        *error = "frame " + std::to_string(frame) + ": cannot encode: " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool EncodesFramesApart(const Output& output) {
    return output.packsY4mApart || output.ownFfv1Apart || !output.workerEncoders.empty();
}

bool WriteEncodedFrame(Output& output, AVPacket* encoded, std::string* error) {
    if (output.ownY4m) return WriteY4mPacket(output, encoded, error);
    if (!MuxVideoPacket(output, encoded, error)) return false;
    ++output.framesWritten;
    return true;
}

void ReleaseWorkerEncoders(Output& output) {
    output.workerEncoders.clear();
}

bool CopyPacket(Output& output, AVPacket* packet, std::string* error) {
    if (CopyStreamPacket(output.copies, output.format.get(), packet, error)) return true;
    *error = Describe(output.file.path) + ": " + *error;
    return false;
}

bool FinishOutput(Output& output, std::string* error) {
    return CompleteStream(output, error) && PublishOutput(output.file, error);
}

bool KeepFinishedFrames(Output& output, std::string* keptPath, std::string* error) {
    keptPath->clear();
    if (output.framesWritten == 0 && output.file.target == OutputTarget::temporaryFile) {
        return true;  // nothing worth keeping; AbandonOutput removes the file
    }
    if (!CompleteStream(output, error)) return false;
    if (output.file.target != OutputTarget::temporaryFile) return true;
    return KeepIncompleteOutput(output.file, output.framesWritten, keptPath, error);
}

void AbandonOutput(Output* output) {
    // The file is closed before it is removed.
    output->format.reset();
    DiscardOutput(output->file);
    output->encoder.reset();
    output->workerEncoders.clear();
    output->packer.reset();
    output->packed.reset();
    output->packet.reset();
}

bool FiltersIntoPackets(const Output& output) {
    return output.ownY4m && Y4mPlanesFitInPlace();
}

bool PlaceResultInPacket(int64_t frame, const AVFrame* source, AVFrame* result, AVPacket* packet,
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
        *error = "frame " + std::to_string(frame) + ": out of memory";
        return false;
    }
    PlaceY4mPlanes(result, packet->data);
    return true;
}

}  // namespace venthra
