/*
 * Decides, for each input stream other than the filtered video, whether the output container
 * copies it, stores its audio as ALAC, leaves it out or makes the run fail. AddStreamCopies must
 * run before any packet is copied. It fills three tables indexed by input stream number, which
 * CopyStreamPacket then uses to route each packet. FlushStreamCopies drains the ALAC transcoders
 * once the input is exhausted.
 */
#include "venthra/stream_copy.h"

#include <cstring>

namespace venthra {
namespace {

enum class Fit { copy, transcode, leaveOut, refuse };

bool IsContainer(const AVOutputFormat* container, const char* name) {
    return std::strcmp(container->name, name) == 0;
}

std::string Describe(unsigned index, const AVStream* stream) {
    const char* kind = av_get_media_type_string(stream->codecpar->codec_type);
    return "stream " + std::to_string(index) + " (" + avcodec_get_name(stream->codecpar->codec_id) +
           " " + (kind ? kind : "unknown") + ")";
}

// Only audio, subtitle, data and video that is not an attached picture can be carried. Any such
// stream that does not fit is dropped, except for audio, which is transcoded or refused.
// CanStoreAsAlac fills why, which then becomes part of the refusal message.
Fit FitOf(const AVStream* source, AVFormatContext* output, std::string* why) {
    const AVOutputFormat* container = output->oformat;
    const AVMediaType type = source->codecpar->codec_type;
    const AVCodecID codec = source->codecpar->codec_id;
    const bool copyable =
        type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_DATA ||
        (type == AVMEDIA_TYPE_VIDEO && !(source->disposition & AV_DISPOSITION_ATTACHED_PIC));
    // Y4M is one video stream by definition: whoever writes it wants the pictures alone.
    if (!copyable || IsContainer(container, "yuv4mpegpipe")) return Fit::leaveOut;
    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    const int query = avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL);
    // The query answers 1 for supported, 0 for not and a negative value for unknown. Audio whose
    // fit is unknown is tried as a copy rather than transcoded.
    bool fits = query == 1 || (query < 0 && audio);
    // The QuickTime family shares one table of codec tags, but FLAC is written into .mp4 only,
    // and there as an extension that has to be asked for.
    if (codec == AV_CODEC_ID_FLAC && IsContainer(container, "mov")) fits = false;
    if (fits && codec == AV_CODEC_ID_FLAC && IsContainer(container, "mp4")) {
        // This sets the compliance level on the whole output context, which lets the muxer accept
        // FLAC in MP4.
        output->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    }
    if (fits) return Fit::copy;
    if (!audio) return Fit::leaveOut;
    return CanStoreAsAlac(source, output, why) ? Fit::transcode : Fit::refuse;
}

}  // namespace

bool AddStreamCopies(const Input& input, AVFormatContext* output, StreamCopies* copies,
                     std::string* error) {
    std::string leftOut;
    // Every input stream, including the video and the skipped ones, gets an entry in all three
    // tables, so each table stays indexed by input stream number. An output index of -1 means the
    // stream is not carried.
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        const AVStream* source = input.format->streams[i];
        copies->inputTimeBases.push_back(source->time_base);
        copies->outputIndex.push_back(-1);
        copies->transcoders.emplace_back();
        // The video stream is written by the pipeline, not here.
        if (static_cast<int>(i) == input.videoStream) continue;
        std::string why;
        const Fit fit = FitOf(source, output, &why);
        if (fit == Fit::refuse) {
            *error = std::string("the ") + output->oformat->name + " container cannot hold " +
                     Describe(i, source) + " as it is" + why +
                     ", and the sound is not dropped; write .mkv, which holds it as it is";
            return false;
        }
        if (fit == Fit::transcode) {
            auto transcoder = std::make_unique<AudioTranscoder>();
            if (!OpenAudioTranscoder(source, output, transcoder.get(), error)) return false;
            copies->outputIndex[i] = transcoder->target->index;
            copies->transcoders[i] = std::move(transcoder);
            copies->notices.push_back(Describe(i, source) + " is stored as ALAC, sample for " +
                                      "sample: the " + output->oformat->name +
                                      " container cannot hold it as it is");
            continue;
        }
        if (fit == Fit::leaveOut) {
            leftOut += (leftOut.empty() ? "" : ", ") + Describe(i, source);
            continue;
        }
        AVStream* copy = avformat_new_stream(output, nullptr);
        if (copy == nullptr || avcodec_parameters_copy(copy->codecpar, source->codecpar) < 0) {
            *error = "out of memory";
            return false;
        }
        // The source's codec tag may be invalid in the output container, so the muxer is left to
        // choose its own.
        copy->codecpar->codec_tag = 0;
        copy->time_base = source->time_base;
        copy->disposition = source->disposition;
        av_dict_copy(&copy->metadata, source->metadata, 0);
        copies->outputIndex[i] = copy->index;
    }
    // All dropped streams share one notice, for example "stream 2 (…), stream 3 (…)".
    if (!leftOut.empty()) {
        copies->notices.push_back("left out, as the " + std::string(output->oformat->name) +
                                  " container cannot hold them: " + leftOut);
    }
    return true;
}

bool CopyStreamPacket(StreamCopies& copies, AVFormatContext* output, AVPacket* packet,
                      std::string* error) {
    const int index = packet->stream_index;
    // Packets of streams that are not carried are dropped and reported as success.
    if (index < 0 || index >= static_cast<int>(copies.outputIndex.size()) ||
        copies.outputIndex[index] < 0) {
        return true;
    }
    if (copies.transcoders[index]) {
        return TranscodePacket(*copies.transcoders[index], output, packet, error);
    }
    AVStream* target = output->streams[copies.outputIndex[index]];
    // The muxer may change the stream's time base when it writes the header. For example, pts
    // 180000 at 1/90000 becomes 2000 at 1/1000.
    av_packet_rescale_ts(packet, copies.inputTimeBases[index], target->time_base);
    packet->stream_index = target->index;
    // A byte position in the input means nothing in the output.
    packet->pos = -1;
    const int ret = av_interleaved_write_frame(output, packet);
    if (ret < 0) {
        *error = "cannot write stream " + std::to_string(index) + ": " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool FlushStreamCopies(StreamCopies& copies, AVFormatContext* output, std::string* error) {
    // Stops at the first transcoder that fails to flush.
    for (const auto& transcoder : copies.transcoders) {
        if (transcoder && !FlushTranscoder(*transcoder, output, error)) return false;
    }
    return true;
}

}  // namespace venthra
