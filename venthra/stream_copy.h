// The input's other streams in the output: audio, subtitles and data copied where the container
// takes them. Audio the container cannot hold refuses the run (an archive copy must not lose its
// sound in silence); subtitles, data and extra pictures that do not fit are named in one notice.
#pragma once

#include <string>
#include <vector>

#include "venthra/input.h"

namespace venthra {

struct StreamCopies {
    std::vector<int> outputIndex;  // per input stream: the output stream, or -1 when not copied
    std::vector<AVRational> inputTimeBases;
    std::string notice;  // one line naming what was left out; empty when nothing was
};

bool AddStreamCopies(const Input& input, AVFormatContext* output, StreamCopies* copies,
                     std::string* error);

}  // namespace venthra
