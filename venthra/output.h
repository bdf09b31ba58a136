// Writing the output: the filtered video through an encoder, every other stream copied, into a
// file named by the user (written under a temporary name, renamed when complete) or a Y4M
// stream on stdout.
#pragma once

#include <string>
#include <vector>

#include "venthra/ffmpeg_util.h"
#include "venthra/input.h"

namespace venthra {

struct OutputRequest {
    std::string path;                       // "-" for stdout
    std::string codec;                      // empty: lossless default
    std::vector<std::string> codecOptions;  // KEY=VALUE
};

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* video = nullptr;
    SwsContext* packer = nullptr;  // planar back to a packed format the encoder wants
    AVFrame* packed = nullptr;
    AVPacket* packet = nullptr;
    AVPixelFormat workingFormat = AV_PIX_FMT_NONE;
    AVPixelFormat encodedFormat = AV_PIX_FMT_NONE;
    AVRational inputVideoTimeBase{1, 1};  // of the decoded frames' pts
    std::vector<int> streamMap;           // input stream -> output stream, -1 when not copied
    std::vector<AVRational> inputTimeBases;
    std::string path;       // as given
    std::string writePath;  // where bytes go; a temporary name next to path for files
    bool renameWhenDone = false;
    bool headerWritten = false;
    int64_t framesWritten = 0;
    std::vector<std::string> notes;  // streams left out, for the user
};

bool OpenOutput(const OutputRequest& request, const Input& input, Output* output,
                std::string* error);
bool WriteVideoFrame(Output& output, AVFrame* planar, std::string* error);
bool CopyPacket(Output& output, AVPacket* packet, std::string* error);
// Drains the encoder, writes the trailer, closes and renames; false if any step failed.
bool FinishOutput(Output& output, std::string* error);
// After a failure: closes and removes the temporary file, so nothing half-written remains.
void AbandonOutput(Output* output);

}  // namespace venthra
