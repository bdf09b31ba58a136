#include "venthra/audio_transcode.h"

#include <algorithm>
#include <cstring>

namespace venthra {
namespace {

// Bits per sample of a source that ALAC stores exactly (16 or 24); 0 for any other.
int ExactAlacBits(const AVCodecParameters* par) {
    const AVSampleFormat format = static_cast<AVSampleFormat>(par->format);
    const int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample
                                                  : av_get_bits_per_sample(par->codec_id);
    if (format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P) return bits == 16 ? 16 : 0;
    if (format == AV_SAMPLE_FMT_S32 || format == AV_SAMPLE_FMT_S32P) return bits == 24 ? 24 : 0;
    return 0;
}

template <typename Sample>
void SplitIntoPlanes(const AVFrame* interleaved, AVFrame* planar, int channels) {
    const Sample* in = reinterpret_cast<const Sample*>(interleaved->data[0]);
    for (int c = 0; c < channels; ++c) {
        Sample* out = reinterpret_cast<Sample*>(planar->data[c]);
        for (int i = 0; i < interleaved->nb_samples; ++i) out[i] = in[i * channels + c];
    }
}

// The decoded frame's samples, as planes, into the queue of samples waiting to be encoded.
bool Queue(AudioTranscoder& t, std::string* error) {
    AVFrame* frame = t.decoded.get();
    if (t.nextPts == AV_NOPTS_VALUE) {
        t.nextPts = frame->pts == AV_NOPTS_VALUE
                        ? 0
                        : av_rescale_q(frame->pts, t.inputTimeBase, t.encoder->time_base);
    }
    const int channels = t.decoder->ch_layout.nb_channels;
    AVFrame* source = frame;
    if (!av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))) {
        AVFrame* planar = t.planar.get();
        av_frame_unref(planar);
        planar->format = t.encoder->sample_fmt;
        planar->nb_samples = frame->nb_samples;
        int ret = av_channel_layout_copy(&planar->ch_layout, &frame->ch_layout);
        if (ret >= 0) ret = av_frame_get_buffer(planar, 0);
        if (ret < 0) {
            *error = "cannot convert audio: " + AvErrorText(ret);
            return false;
        }
        if (frame->format == AV_SAMPLE_FMT_S16) {
            SplitIntoPlanes<int16_t>(frame, planar, channels);
        } else {
            SplitIntoPlanes<int32_t>(frame, planar, channels);
        }
        source = planar;
    }
    const int written = av_audio_fifo_write(
        t.pending.get(), reinterpret_cast<void**>(source->extended_data), source->nb_samples);
    if (written < source->nb_samples) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool WritePackets(AudioTranscoder& t, AVFormatContext* output, std::string* error) {
    for (;;) {
        int ret = avcodec_receive_packet(t.encoder.get(), t.packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            *error = "cannot encode audio as ALAC: " + AvErrorText(ret);
            return false;
        }
        av_packet_rescale_ts(t.packet.get(), t.encoder->time_base, t.target->time_base);
        t.packet->stream_index = t.target->index;
        ret = av_interleaved_write_frame(output, t.packet.get());
        if (ret < 0) {
            *error = "cannot write the audio: " + AvErrorText(ret);
            return false;
        }
    }
}

// Encodes every whole encoder frame queued; at the end also the shorter last one.
bool EncodeQueued(AudioTranscoder& t, AVFormatContext* output, bool atEnd, std::string* error) {
    const int frameSize = t.encoder->frame_size;
    for (;;) {
        const int queued = av_audio_fifo_size(t.pending.get());
        if (queued == 0 || (queued < frameSize && !atEnd)) return true;
        AVFrame* chunk = t.chunk.get();
        av_frame_unref(chunk);
        chunk->format = t.encoder->sample_fmt;
        chunk->sample_rate = t.encoder->sample_rate;
        chunk->nb_samples = std::min(queued, frameSize);
        int ret = av_channel_layout_copy(&chunk->ch_layout, &t.encoder->ch_layout);
        if (ret >= 0) ret = av_frame_get_buffer(chunk, 0);
        if (ret >= 0) {
            ret = av_audio_fifo_read(
                t.pending.get(), reinterpret_cast<void**>(chunk->extended_data), chunk->nb_samples);
        }
        if (ret >= 0) {
            chunk->pts = t.nextPts;
            t.nextPts += chunk->nb_samples;
            ret = avcodec_send_frame(t.encoder.get(), chunk);
        }
        if (ret < 0) {
            *error = "cannot encode audio as ALAC: " + AvErrorText(ret);
            return false;
        }
        if (!WritePackets(t, output, error)) return false;
    }
}

bool DecodeAndQueue(AudioTranscoder& t, AVFormatContext* output, std::string* error) {
    for (;;) {
        const int ret = avcodec_receive_frame(t.decoder.get(), t.decoded.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            *error = "cannot decode the audio: " + AvErrorText(ret);
            return false;
        }
        const bool queued = Queue(t, error);
        av_frame_unref(t.decoded.get());
        if (!queued || !EncodeQueued(t, output, false, error)) return false;
    }
}

}  // namespace

bool CanStoreAsAlac(const AVStream* source, const AVFormatContext* output, std::string* why) {
    const AVCodecParameters* par = source->codecpar;
    if (avformat_query_codec(output->oformat, AV_CODEC_ID_ALAC, FF_COMPLIANCE_NORMAL) != 1 ||
        avcodec_find_encoder(AV_CODEC_ID_ALAC) == nullptr) {
        *why = "";
        return false;
    }
    if (avcodec_find_decoder(par->codec_id) == nullptr || ExactAlacBits(par) == 0 ||
        par->ch_layout.nb_channels < 1 || par->ch_layout.nb_channels > 8) {
        *why = " nor as ALAC (which keeps 16- and 24-bit samples, up to 8 channels)";
        return false;
    }
    return true;
}

bool OpenAudioTranscoder(const AVStream* source, AVFormatContext* output,
                         AudioTranscoder* transcoder, std::string* error) {
    AudioTranscoder& t = *transcoder;
    const AVCodecParameters* par = source->codecpar;
    t.decoder.reset(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    const AVCodec* alac = avcodec_find_encoder(AV_CODEC_ID_ALAC);
    t.encoder.reset(avcodec_alloc_context3(alac));
    t.decoded = MakeFrame();
    t.planar = MakeFrame();
    t.chunk = MakeFrame();
    t.packet = MakePacket();
    if (!t.decoder || !t.encoder || !t.decoded || !t.planar || !t.chunk || !t.packet) {
        *error = "out of memory";
        return false;
    }
    t.inputTimeBase = source->time_base;
    int ret = avcodec_parameters_to_context(t.decoder.get(), par);
    if (ret >= 0) {
        t.decoder->pkt_timebase = source->time_base;
        ret = avcodec_open2(t.decoder.get(), nullptr, nullptr);
    }
    if (ret < 0) {
        *error = std::string("cannot decode the ") + avcodec_get_name(par->codec_id) +
                 " audio to store it as ALAC: " + AvErrorText(ret);
        return false;
    }
    const bool wide =
        t.decoder->sample_fmt == AV_SAMPLE_FMT_S32 || t.decoder->sample_fmt == AV_SAMPLE_FMT_S32P;
    AVCodecContext* enc = t.encoder.get();
    enc->sample_fmt = wide ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
    enc->bits_per_raw_sample = wide ? 24 : 16;
    enc->sample_rate = t.decoder->sample_rate;
    enc->time_base = AVRational{1, t.decoder->sample_rate};
    // Raw PCM may state only a channel count; ALAC wants one of its layouts.
    if (t.decoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
        ret = av_channel_layout_copy(&enc->ch_layout, &t.decoder->ch_layout);
    } else {
        av_channel_layout_default(&enc->ch_layout, t.decoder->ch_layout.nb_channels);
    }
    enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ret >= 0) ret = avcodec_open2(enc, alac, nullptr);
    if (ret < 0) {
        *error = "cannot set up ALAC for the audio: " + AvErrorText(ret);
        return false;
    }
    t.pending.reset(
        av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, enc->frame_size * 2));
    t.target = avformat_new_stream(output, nullptr);
    if (!t.pending || t.target == nullptr ||
        avcodec_parameters_from_context(t.target->codecpar, enc) < 0) {
        *error = "out of memory";
        return false;
    }
    t.target->time_base = enc->time_base;
    t.target->disposition = source->disposition;
    av_dict_copy(&t.target->metadata, source->metadata, 0);
    return true;
}

bool TranscodePacket(AudioTranscoder& transcoder, AVFormatContext* output, AVPacket* packet,
                     std::string* error) {
    const int ret = avcodec_send_packet(transcoder.decoder.get(), packet);
    if (ret < 0 && ret != AVERROR_EOF) {
        *error = "cannot decode the audio: " + AvErrorText(ret);
        return false;
    }
    return DecodeAndQueue(transcoder, output, error);
}

bool FlushTranscoder(AudioTranscoder& transcoder, AVFormatContext* output, std::string* error) {
    if (!TranscodePacket(transcoder, output, nullptr, error)) return false;
    if (!EncodeQueued(transcoder, output, true, error)) return false;
    const int ret = avcodec_send_frame(transcoder.encoder.get(), nullptr);
    if (ret < 0 && ret != AVERROR_EOF) {
        *error = "cannot finish the ALAC audio: " + AvErrorText(ret);
        return false;
    }
    return WritePackets(transcoder, output, error);
}

}  // namespace venthra
