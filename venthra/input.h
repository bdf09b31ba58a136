// Reading the input: demuxing, decoding the video stream, unpacking packed pixel formats to
// planar, and handing every other stream's packets on for copying.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "venthra/ffmpeg_util.h"
#include "venthra/packet_damage.h"
#include "venthra/pixel_formats.h"
#include "venthra/y4m_file_view.h"

namespace venthra {

struct InputFormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct DecoderDeleter {
    void operator()(AVCodecContext* decoder) const {
        StopTrackingPacketDamage();
        avcodec_free_context(&decoder);
    }
};
struct UnpackerDeleter {
    void operator()(SwsContext* unpacker) const { sws_freeContext(unpacker); }
};
// Stdin is read through a reader of our own, so that its header can be checked first.
struct StdinReader;
struct StdinReaderDeleter {
    void operator()(StdinReader* reader) const;
};

// At most this many damaged frames are named in the closing line; the rest are counted.
inline constexpr size_t kDamagedFramesNamed = 5;

struct Input {
    // Declared first so that it goes last: the demuxer reads through it until it is closed.
    std::unique_ptr<StdinReader, StdinReaderDeleter> stdinReader;
    // Outlives the decoder, whose threads charge their complaints to it.
    std::unique_ptr<PacketDamage> damage;
    std::unique_ptr<AVFormatContext, InputFormatDeleter> format;
    std::unique_ptr<AVCodecContext, DecoderDeleter> decoder;
    std::unique_ptr<SwsContext, UnpackerDeleter> unpacker;
    // A Y4M file's frames are read through a view of the file where they can be.
    std::unique_ptr<Y4mFileView, Y4mFileViewDeleter> view;
    // The frame ReadNext just gave is still to be filled with FillFrame (only where the view
    // was asked to leave that for later).
    bool frameUnfilled = false;
    PacketPtr packet;
    FramePtr decoded;
    int videoStream = -1;
    AVPixelFormat decodedFormat = AV_PIX_FMT_NONE;
    PlanarLayout layout;
    bool fullRange = false;
    // As the stream, its container or its codec states it (DV is bottom field first, whether
    // or not the file says so), or as --field-order states it instead; unknown when none does.
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    bool intraOnly = false;  // no frame is predicted from another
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
    // Where the last video packet began: a damaged frame made from it after the input has
    // ended is a frame cut short, not damage to conceal.
    int64_t lastVideoPacket = -1;
    // A file that ends inside a packet, or before packets its index lists, is cut short: the
    // whole frames before the cut are delivered, then reading fails.
    int64_t fileBytes = -1;          // -1 for a pipe
    int64_t indexedFrames = 0;       // video frames the container's index lists
    bool indexPassesTheEnd = false;  // the index places frames beyond the file's last byte
    int64_t cutsLoggedAtOpen = 0;
    bool cut = false;
    int64_t videoPacketsRead = 0;  // also the number the next video packet is sent under
    // Frames the decoder reports as damaged (concealed, or after a packet it rejected) are
    // filtered like any other and counted; with strict the first one is an error, and so is
    // any frame decoded after the damaged packet (it may be predicted from it).
    bool strict = false;
    bool damagePending = false;  // a decoding error that no packet can be named for
    int64_t damagedFrames = 0;
    int64_t damagedWithoutFrame = 0;          // damaged packets the decoder made no frame of
    std::vector<int64_t> firstDamagedFrames;  // at most kDamagedFramesNamed
};

// Opens a file, or stdin for "-" (a Y4M stream). On failure *error says why in one line.
bool OpenInput(const std::string& path, Input* input, std::string* error);
void CloseInput(Input* input);

// The one place that says which frame sizes the filter takes.
bool FrameSizeFits(int width, int height, std::string* error);

// The pixel format is accepted and the frame size within what the filter takes.
bool CheckInputCanBeFiltered(const Input& input, std::string* error);

enum class ReadKind { frame, otherPacket, end, failed };

// Next decoded video frame (planar, pts set) into *frame, or a packet of another stream
// into *packet. *frame must be a clean (unreferenced) frame.
ReadKind ReadNext(Input& input, AVFrame* frame, AVPacket* packet, std::string* error);

// Whether the input can be repositioned (a file, not a pipe).
bool InputCanSeek(const Input& input);
// Moves to the last key frame at or before `timestamp` (in the video stream's time base) and
// empties the decoder; false when the demuxer cannot.
bool SeekInput(Input& input, int64_t timestamp);

// "frames 36, 37, 81" for the closing line, with "..." when there were more.
std::string DamagedFramesText(const Input& input);

}  // namespace venthra
