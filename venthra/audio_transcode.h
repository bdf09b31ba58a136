// Audio whose codec the output container cannot hold (PCM or FLAC into .mp4 or .mov) stored
// as ALAC, which keeps every sample: decoded, regrouped into the encoder's frame length and
// encoded again. Only sources whose samples ALAC holds exactly (16- or 24-bit integers) are
// taken.
#pragma once

#include <memory>
#include <string>

#include "venthra/ffmpeg_handles.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace venthra {

struct AudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

struct AudioTranscoder {
    CodecContextPtr decoder;
    CodecContextPtr encoder;
    std::unique_ptr<AVAudioFifo, AudioFifoDeleter> pending;  // decoded, not yet encoded
    FramePtr decoded;
    FramePtr planar;  // an interleaved decoded frame split into planes
    FramePtr chunk;   // one encoder frame
    PacketPtr packet;
    AVStream* target = nullptr;
    AVRational inputTimeBase{1, 1};
    int64_t nextPts = AV_NOPTS_VALUE;  // of the next encoder frame, in samples
};

// Whether the container takes ALAC and the source's samples fit it exactly; *why says why not.
bool CanStoreAsAlac(const AVStream* source, const AVFormatContext* output, std::string* why);

// Adds the ALAC stream to the output and opens both codecs.
bool OpenAudioTranscoder(const AVStream* source, AVFormatContext* output,
                         AudioTranscoder* transcoder, std::string* error);

// One packet of the source stream in; whatever the encoder gives out goes to the muxer.
bool TranscodePacket(AudioTranscoder& transcoder, AVFormatContext* output, AVPacket* packet,
                     std::string* error);

// At the end: the samples still held are encoded and written.
bool FlushTranscoder(AudioTranscoder& transcoder, AVFormatContext* output, std::string* error);

}  // namespace venthra
