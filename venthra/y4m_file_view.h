// A Y4M file's frames read without the demuxer's copy on the reading thread. The demuxer reads
// each frame into a new packet there, which with many workers is the one thread that sets the
// pace. Here a whole frame under the plain header becomes a packet of a buffer kept from frame to
// frame, which the decoder hands on as the frame's own; where the caller asks for it, the samples
// are read into it later, on the thread that converts the frame, so that the workers read the
// frames side by side (each then finds its frame in its own cache). Anything else (a frame header
// with tags, a frame cut short, the end of the file) is read by the demuxer from the same place,
// so that what it says there is unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace venthra {

struct FrameBufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

struct Y4mFileView {
    int file = -1;  // its own descriptor of the file the demuxer reads
    int64_t fileBytes = 0;
    int64_t firstFrame = 0;  // where the first frame's header begins
    int64_t frameBytes = 0;  // samples of a frame, without its header
    int streamIndex = 0;
    // Where the next frame's header begins while frames are read here; -1 while the demuxer
    // reads (at the start, until it has handed out the frames it read ahead, and after a seek).
    int64_t next = -1;
    std::unique_ptr<AVBufferPool, FrameBufferPoolDeleter> buffers;
    // Asked by the caller: frames are handed out before their samples are read, and
    // FillFrameLater says which ones FillFrame must fill.
    bool fillLater = false;
    // The decoder was seen to hand out a packet's own buffer as the frame's, as it does for the
    // planar formats Y4M holds; frames are left unfilled only then.
    bool decoderRefers = false;
    const uint8_t* lastSamples = nullptr;  // the last packet made here
    bool lastUnfilled = false;
};

struct Y4mFileViewDeleter {
    void operator()(Y4mFileView* view) const;
};

// A view of the Y4M file at `path` that `format` (the demuxer, just opened on it) reads; null
// where the file cannot be viewed (not a regular file, not raw video, the file not as the demuxer
// sees it), which then leaves all the reading to the demuxer.
Y4mFileView* OpenY4mFileView(const std::string& path, const AVFormatContext* format,
                             int streamIndex);

// The next video packet: the next frame where there is a whole one under the plain header, else
// the demuxer's next packet (AVERROR codes as av_read_frame's).
int ReadPacketThroughView(Y4mFileView& view, AVFormatContext* format, AVPacket* packet);

// For each frame the decoder makes, in order: whether its samples are still to be read with
// FillFrame.
bool FillFrameLater(Y4mFileView& view, const AVFrame* decoded);

// Reads a frame's samples from the file into it; false with a one-line cause when the file no
// longer holds them. Any thread, any number at once.
bool FillFrame(const Y4mFileView& view, AVFrame* frame, std::string* error);

}  // namespace venthra
