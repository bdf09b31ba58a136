// A Y4M file's frames handed to the decoder as views of the file mapped into memory rather than
// as copies. The demuxer copies each frame into a new packet on the reading thread, which with
// many workers is the one thread that sets the pace; a view costs that thread only the mapping,
// and the workers read the frame straight from the file's pages. Only a whole frame under the
// plain header is viewed: anything else (a frame header with tags, a frame cut short, the end of
// the file) is read by the demuxer from the same place, so that what it says there is unchanged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace venthra {

// A stretch of the file mapped at once, so that its frames are unmapped together: each unmapping
// stops every thread of the process to forget the pages, which frame by frame cost the reading
// thread about as much as the copy it saves. The view and each frame in it hold a reference.
struct MappedStretch {
    uint8_t* base = nullptr;
    size_t length = 0;
    int64_t begin = 0;  // its first byte's place in the file
    std::atomic<int> references{1};
};

struct Y4mFileView {
    int file = -1;  // its own descriptor of the file the demuxer reads
    int64_t fileBytes = 0;
    int64_t firstFrame = 0;  // where the first frame's header begins
    int64_t frameBytes = 0;  // samples of a frame, without its header
    int sampleBytes = 1;     // a frame is viewed only where its samples are aligned to these
    int streamIndex = 0;
    // Where the next frame's header begins while frames are viewed; -1 while the demuxer reads
    // (at the start, until it has handed out the frames it read ahead, and after a seek).
    int64_t next = -1;
    MappedStretch* stretch = nullptr;  // the one frames are viewed in now
};

struct Y4mFileViewDeleter {
    void operator()(Y4mFileView* view) const;
};

// A view of the Y4M file at `path` that `format` (the demuxer, just opened on it) reads; null
// where the file cannot be viewed (not a regular file, a pixel format the decoder copies, the
// file not as the demuxer sees it), which then leaves all the reading to the demuxer.
Y4mFileView* OpenY4mFileView(const std::string& path, const AVFormatContext* format,
                             int streamIndex);

// The next video packet: a view of the next frame where there is a whole one under the plain
// header, else the demuxer's next packet (AVERROR codes as av_read_frame's).
int ReadPacketThroughView(Y4mFileView& view, AVFormatContext* format, AVPacket* packet);

}  // namespace venthra
