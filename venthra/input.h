// Reading the input: demuxing, decoding the video stream, unpacking packed pixel formats to
// planar, and handing every other stream's packets on for copying.
#pragma once

#include <cstdint>
#include <string>

#include "venthra/ffmpeg_util.h"
#include "venthra/pixel_formats.h"

namespace venthra {

struct Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* unpacker = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    int videoStream = -1;
    AVPixelFormat decodedFormat = AV_PIX_FMT_NONE;
    PlanarLayout layout;
    bool fullRange = false;
    int width = 0;
    int height = 0;
    int64_t expectedFrames = -1;  // from the container, for the progress line; -1 unknown
    int64_t framesDecoded = 0;
    bool demuxerEnded = false;
    bool decoderEnded = false;
    // Y4M carries no index: a stream that stops inside a frame would otherwise read as a
    // clean end. The byte after the last whole frame is compared with where reading stopped.
    bool checkTrailingBytes = false;
    int64_t endOfLastFrame = -1;
};

// Opens a file, or stdin for "-" (a Y4M stream). On failure *error says why in one line.
bool OpenInput(const std::string& path, Input* input, std::string* error);
void CloseInput(Input* input);

// The pixel format is accepted and the frame size within what the filter takes.
bool CheckInputCanBeFiltered(const Input& input, std::string* error);

enum class ReadKind { frame, otherPacket, end, failed };

// Next decoded video frame (planar, pts set) into *frame, or a packet of another stream
// into *packet. *frame must be a clean (unreferenced) frame.
ReadKind ReadNext(Input& input, AVFrame* frame, AVPacket* packet, std::string* error);

}  // namespace venthra
