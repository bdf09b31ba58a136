// Writing the output: the filtered video through an encoder, every other stream copied, into a
// file named by the user (written under a temporary name, renamed when complete) or a Y4M
// stream on stdout.
#pragma once

#include <string>
#include <vector>

#include "venthra/ffmpeg_handles.h"
#include "venthra/input.h"
#include "venthra/output_file.h"
#include "venthra/stream_copy.h"
#include "venthra/video_writer.h"

namespace venthra {

struct OutputRequest {
    std::string path;        // "-" for stdout
    std::string inputPath;   // never written to, whatever path leads to it
    bool overwrite = false;  // an existing file may be replaced
    VideoRequest video;
    bool videoOnly = false;  // the input's other streams are left out (and said so)
};

struct Output {
    OutputContextPtr format;
    VideoWriter video;  // what the pipeline writes the filtered frames through
    StreamCopies copies;
    OutputFile file;
    std::vector<std::string> notes;  // for the user after a success: lossy codec, streams left out
};

bool OpenOutput(const OutputRequest& request, const Input& input, Output* output,
                std::string* error);
// A packet of a stream other than the video, from any thread.
bool CopyPacket(Output& output, AVPacket* packet, std::string* error);
// Drains the encoder, writes the trailer, closes and renames; false if any step failed.
bool FinishOutput(Output& output, std::string* error);
// After the input failed part of the way: the frames written so far are finished as a whole
// file. A file goes beside the output under a name that says it is incomplete (*keptPath);
// a stream or device is finished in place (*keptPath empty). With no frames nothing is kept.
bool KeepFinishedFrames(Output& output, std::string* keptPath, std::string* error);
// After a failure: closes and removes the temporary file, so nothing half-written remains.
void AbandonOutput(Output* output);

}  // namespace venthra
