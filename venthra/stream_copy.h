// The input's other streams in the output: audio, subtitles and data copied where the container
// takes them. Audio the container cannot hold is stored as ALAC where that keeps every sample,
// and refuses the run otherwise (an archive copy must not lose its sound in silence);
// subtitles, data and extra pictures that do not fit are named in one notice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "venthra/audio_transcode.h"
#include "venthra/input.h"

namespace venthra {

struct StreamCopies {
    std::vector<int> outputIndex;  // per input stream: the output stream, or -1 when not copied
    std::vector<AVRational> inputTimeBases;
    // Per input stream: the re-encoding of audio that cannot be copied, or null.
    std::vector<std::unique_ptr<AudioTranscoder>> transcoders;
    std::vector<std::string> notices;  // audio re-encoded, and one line naming what was left out
};

bool AddStreamCopies(const Input& input, AVFormatContext* output, StreamCopies* copies,
                     std::string* error);

// A packet of an input stream: copied, re-encoded, or dropped as planned.
bool CopyStreamPacket(StreamCopies& copies, AVFormatContext* output, AVPacket* packet,
                      std::string* error);

// At the end: what the re-encoders still hold.
bool FlushStreamCopies(StreamCopies& copies, AVFormatContext* output, std::string* error);

}  // namespace venthra
