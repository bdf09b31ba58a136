/*
 * Decodes media files in the test's own process with FFmpeg's libraries, so checks can compare the
 * built program's output with decodes it did not make. Video frames are packed into rawvideo
 * layout and hashed per frame; audio samples become signed 32-bit values. Every entry point
 * follows the same path: OpenInput, av_find_best_stream, then OpenDecoder and DecodeEveryFrame
 * with a callback that collects each frame. Failures are reported in an `error` string (or -1, or
 * an empty result) rather than thrown, so a partial decode is still returned.
 */
#include "venthra/decoded_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <memory>

namespace venthra::testing {
namespace {

// Deleters that let unique_ptr release FFmpeg objects through their free functions, which take a
// pointer to the pointer and clear only this local copy.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Null, with `error` set, where the file cannot be opened or its streams cannot be probed. Logging
// is silenced for the whole process on every call, so the library's concealment messages never
// reach the test's stderr.
Input OpenInput(const std::string& path, std::string& error) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path;
        return nullptr;
    }
    // Owned before stream probing, so the context is closed if probing fails.
    Input input(context);
    if (avformat_find_stream_info(context, nullptr) < 0) {
        error = "no stream information in " + path;
        return nullptr;
    }
    return input;
}

using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;

// The stream's decoder, opened to decode on one thread; null, with `error`, where it cannot be.
Codec OpenDecoder(const AVStream& stream, const std::string& path, std::string& error) {
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    Codec codec(avcodec_alloc_context3(decoder));
    // One check covers a codec id with no decoder, a failed allocation and parameters the context
    // rejects.
    if (decoder == nullptr || !codec ||
        avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) {
        error = "no decoder for " + path;
        return nullptr;
    }
    // One thread makes the decoder hand out each frame as soon as its packets allow, without the
    // extra delay that frame threading adds.
    codec->thread_count = 1;
    // Gives the decoder the stream's time base, which best_effort_timestamp is expressed in.
    codec->pkt_timebase = stream.time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        error = "cannot open the decoder of " + path;
        return nullptr;
    }
    return codec;
}

// Sends every packet of stream `index` to `codec` and flushes it, handing `take` each frame it
// makes, in order. False where the decoder refused a packet.
template <class Take>
bool DecodeEveryFrame(AVFormatContext* input, int index, AVCodecContext* codec, Take&& take) {
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    // A refused packet is only recorded: reading goes on, so frames after damage are still decoded
    // and the result keeps its full length.
    bool accepted = true;
    const auto receive = [&]() {
        // Drains every frame the packets so far allow; `take` sees a frame that is unreferenced
        // right after, so it must copy whatever it keeps.
        while (avcodec_receive_frame(codec, frame.get()) == 0) {
            take(*frame);
            av_frame_unref(frame.get());
        }
    };
    // Packets of other streams are dropped; end of file and read errors both end the loop and are
    // not told apart.
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            if (avcodec_send_packet(codec, packet.get()) < 0) accepted = false;
            receive();
        }
        av_packet_unref(packet.get());
    }
    // Draining mode releases the frames the decoder still holds, such as those held back for
    // B-frame reordering.
    avcodec_send_packet(codec, nullptr);
    receive();
    return accepted;
}

// The field order under the short names ffprobe prints; any other value becomes "unknown".
const char* FieldOrderName(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE:
            return "progressive";
        case AV_FIELD_TT:
            return "tt";
        case AV_FIELD_BB:
            return "bb";
        case AV_FIELD_TB:
            return "tb";
        case AV_FIELD_BT:
            return "bt";
        default:
            return "unknown";
    }
}

// The frame's planes as rawvideo lays them out: rows without padding, one plane after another.
bool PackPlanes(const AVFrame& frame, DecodedFrame& out) {
    // Hardware frames have no pixels in memory here, so they are refused.
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor == nullptr || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL)) return false;
    const int planes = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes; ++p) {
        // Planes 1 and 2 of YUV formats are subsampled; a plane 3 (alpha) and every RGB plane keep
        // full height. For yuv420p at 96x64, plane 0 is 64 rows of 96 bytes and planes 1 and 2 are
        // 32 rows of 48 bytes.
        const bool chroma = (p == 1 || p == 2) && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
        const int height =
            chroma ? AV_CEIL_RSHIFT(frame.height, descriptor->log2_chroma_h) : frame.height;
        const int rowBytes = av_image_get_linesize(format, frame.width, p);
        if (rowBytes < 0) return false;
        std::string plane;
        plane.reserve(static_cast<size_t>(rowBytes) * height);
        for (int y = 0; y < height; ++y) {
            // Copies only the row's pixels, skipping the padding linesize adds, so equal pictures
            // give equal bytes whatever the alignment. A false return part way leaves the planes
            // already pushed in `out`.
            plane.append(reinterpret_cast<const char*>(frame.data[p] + y * frame.linesize[p]),
                         static_cast<size_t>(rowBytes));
        }
        out.planes.push_back(std::move(plane));
    }
    return true;
}

uint64_t Fnv1a(const void* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char*>(bytes)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// One sample of the frame, as ffmpeg's conversion to signed 32 bits gives it.
int32_t SampleAs32Bits(const AVFrame& frame, int channel, int index, std::string& error) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* data = planar ? frame.extended_data[channel] : frame.extended_data[0];
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit is centred before shifting into the top byte: 0x00 gives -128, stored
            // as 0x80000000, which is INT32_MIN.
            return static_cast<int32_t>(static_cast<uint32_t>(data[at] - 0x80) << 24);
        case AV_SAMPLE_FMT_S16:
            return static_cast<int32_t>(
                static_cast<uint32_t>(reinterpret_cast<const int16_t*>(data)[at]) << 16);
        case AV_SAMPLE_FMT_S32:
            return reinterpret_cast<const int32_t*>(data)[at];
        case AV_SAMPLE_FMT_S64:
            // 64-bit samples keep their top 32 bits; float and double below are scaled by 2^31,
            // rounded and clipped, so 1.0 becomes INT32_MAX.
            return static_cast<int32_t>(reinterpret_cast<const int64_t*>(data)[at] >> 32);
        case AV_SAMPLE_FMT_FLT:
            return av_clipl_int32(llrintf(reinterpret_cast<const float*>(data)[at] * (1U << 31)));
        case AV_SAMPLE_FMT_DBL:
            return av_clipl_int32(llrint(reinterpret_cast<const double*>(data)[at] * (1U << 31)));
        default:
            // The sample comes back as 0, with the message in `error`.
            error = "an unknown sample format";
            return 0;
    }
}

}  // namespace

// The hash covers the samples' bytes in host order, followed by the sample count and channel
// count.
std::string DecodedAudio::Digest() const {
    char text[96];
    std::snprintf(
        text, sizeof text, "%016llx, %zu samples in %d channels",
        static_cast<unsigned long long>(Fnv1a(samples.data(), samples.size() * sizeof(int32_t))),
        samples.size(), channels);
    return text;
}

// The planes one after another, as a rawvideo frame holds them.
std::string DecodedFrame::Samples() const {
    std::string all;
    for (const std::string& plane : planes) all += plane;
    return all;
}

std::vector<std::string> DecodedVideo::Pictures() const {
    std::vector<std::string> pictures;
    for (const DecodedFrame& frame : frames) pictures.push_back(frame.Samples());
    return pictures;
}

// A frame without that plane yields an empty string, so the result stays aligned with `frames`.
std::vector<std::string> DecodedVideo::Plane(size_t plane) const {
    std::vector<std::string> samples;
    for (const DecodedFrame& frame : frames) {
        samples.push_back(plane < frame.planes.size() ? frame.planes[plane] : std::string());
    }
    return samples;
}

std::vector<int64_t> DecodedVideo::Times() const {
    std::vector<int64_t> times;
    for (const DecodedFrame& frame : frames) times.push_back(frame.time);
    return times;
}

// One line per frame, "hash size", with "time," in front when asked; a negative `plane` hashes the
// whole picture.
std::string DecodedVideo::Digests(int plane, bool withTimes) const {
    std::string lines;
    for (const DecodedFrame& frame : frames) {
        const std::string samples =
            plane < 0 ? frame.Samples()
                      : (static_cast<size_t>(plane) < frame.planes.size() ? frame.planes[plane]
                                                                          : std::string());
        const uint64_t hash = Fnv1a(samples.data(), samples.size());
        char line[64];
        std::snprintf(line, sizeof line, "%016llx %zu\n", static_cast<unsigned long long>(hash),
                      samples.size());
        if (withTimes) lines += std::to_string(frame.time) + ",";
        lines += line;
    }
    return lines;
}

DecodedVideo DecodeVideo(const std::string& path) {
    DecodedVideo video;
    Input input = OpenInput(path, video.error);
    if (!input) return video;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        video.error = "no video stream in " + path;
        return video;
    }
    AVStream* stream = input->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    // Stream parameters are taken before the decoder opens, so they are filled even when decoding
    // cannot start.
    video.codec = avcodec_get_name(parameters->codec_id);
    video.width = parameters->width;
    video.height = parameters->height;
    video.fieldOrder = FieldOrderName(parameters->field_order);
    const char* formatName = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
    video.pixelFormat = formatName ? formatName : "none";

    const Codec codec = OpenDecoder(*stream, path, video.error);
    if (!codec) return video;
    // The length of one frame, from the guessed frame rate: 25 fps gives 1/25 of a second.
    const AVRational frameDuration = av_inv_q(av_guess_frame_rate(input.get(), stream, nullptr));
    int64_t first = AV_NOPTS_VALUE;
    const bool accepted =
        DecodeEveryFrame(input.get(), index, codec.get(), [&](const AVFrame& frame) {
            DecodedFrame decoded;
            // The frame is still appended, so frame numbering stays aligned, but the error is
            // reported.
            if (!PackPlanes(frame, decoded)) video.error = "an unknown pixel format";
            const int64_t at = frame.best_effort_timestamp;
            if (first == AV_NOPTS_VALUE) first = at;
            // Times count frames from the first frame's timestamp: 3600 ticks in a 1/90000 time
            // base at 25 fps gives 1. Without a timestamp or a rate, the frame's position in
            // output order is used.
            decoded.time = at == AV_NOPTS_VALUE || frameDuration.num == 0
                               ? static_cast<int64_t>(video.frames.size())
                               : av_rescale_q(at - first, stream->time_base, frameDuration);
            decoded.pts = at == AV_NOPTS_VALUE ? 0 : at;
            decoded.interlaced = frame.interlaced_frame != 0;
            decoded.topFieldFirst = frame.top_field_first != 0;
            video.frames.push_back(std::move(decoded));
        });
    // Overwrites any earlier message, such as an unknown pixel format.
    if (!accepted) video.error = "a bad packet";
    return video;
}

DecodedAudio DecodeAudio(const std::string& path) {
    DecodedAudio audio;
    Input input = OpenInput(path, audio.error);
    if (!input) return audio;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        audio.error = "no audio stream in " + path;
        return audio;
    }
    const Codec codec = OpenDecoder(*input->streams[index], path, audio.error);
    if (!codec) return audio;
    const bool accepted =
        DecodeEveryFrame(input.get(), index, codec.get(), [&](const AVFrame& frame) {
            // `samples` is interleaved frame by frame; `channels` holds the count of the last
            // frame decoded.
            audio.channels = frame.ch_layout.nb_channels;
            for (int i = 0; i < frame.nb_samples; ++i) {
                for (int c = 0; c < audio.channels; ++c) {
                    audio.samples.push_back(SampleAs32Bits(frame, c, i, audio.error));
                }
            }
        });
    if (!accepted) audio.error = "a bad packet";
    return audio;
}

// Frames the decoder outputs, bad packets or not; -1 where the file, stream or decoder cannot be
// opened. Any `kind` other than "audio" counts video.
int64_t DecodedFrameCount(const std::string& path, const std::string& kind) {
    std::string error;
    Input input = OpenInput(path, error);
    if (!input) return -1;
    const AVMediaType type = kind == "audio" ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    const int index = av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
    if (index < 0) return -1;
    const Codec codec = OpenDecoder(*input->streams[index], path, error);
    if (!codec) return -1;
    int64_t count = 0;
    DecodeEveryFrame(input.get(), index, codec.get(), [&](const AVFrame&) { ++count; });
    return count;
}

// The key flag of each video packet in the order the file stores them, found without decoding;
// empty without a video stream.
std::vector<bool> VideoPacketKeyFlags(const std::string& path) {
    std::vector<bool> flags;
    std::string error;
    Input input = OpenInput(path, error);
    if (!input) return flags;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    while (index >= 0 && av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) flags.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(packet.get());
    }
    return flags;
}

// Chapters become "start,end,title" lines; the audio stream's tags become "key=value" lines, every
// entry matched by the empty key with AV_DICT_IGNORE_SUFFIX. Without a video stream the result
// stops there; otherwise each video packet's pts is listed in storage order, not display order.
ProbedFile ProbeFile(const std::string& path) {
    ProbedFile probed;
    Input input = OpenInput(path, probed.error);
    if (!input) return probed;
    // ffprobe's %f of a time.
    const auto seconds = [](int64_t ts, AVRational base) {
        // Six decimals, as %f gives, or "N/A" for a missing timestamp.
        if (ts == AV_NOPTS_VALUE) return std::string("N/A");
        char text[64];
        std::snprintf(text, sizeof text, "%f", ts * av_q2d(base));
        return std::string(text);
    };
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter* chapter = input->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
        probed.chapters += seconds(chapter->start, chapter->time_base) + "," +
                           seconds(chapter->end, chapter->time_base) + "," +
                           (title != nullptr ? title->value : "") + "\n";
    }
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        const AVDictionaryEntry* tag = nullptr;
        while ((tag = av_dict_get(input->streams[audio]->metadata, "", tag,
                                  AV_DICT_IGNORE_SUFFIX)) != nullptr) {
            probed.audioTags += std::string(tag->key) + "=" + tag->value + "\n";
        }
    }
    if (video < 0) return probed;
    const AVStream* stream = input->streams[video];
    const char* primaries = av_color_primaries_name(stream->codecpar->color_primaries);
    probed.colorPrimaries = primaries != nullptr ? primaries : "unknown";
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) {
            probed.videoPacketTimes.push_back(seconds(packet->pts, stream->time_base));
        }
        av_packet_unref(packet.get());
    }
    return probed;
}

// Codec names of every stream whose media type string equals `kind`, such as "video" or "audio",
// in stream order.
std::vector<std::string> StreamCodecs(const std::string& path, const std::string& kind) {
    std::vector<std::string> codecs;
    std::string error;
    Input input = OpenInput(path, error);
    if (!input) return codecs;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        const char* type = av_get_media_type_string(parameters->codec_type);
        if (type != nullptr && kind == type)
            codecs.push_back(avcodec_get_name(parameters->codec_id));
    }
    return codecs;
}

}  // namespace venthra::testing
