#include "venthra/y4m_file_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace venthra {
namespace {

constexpr char kPlainFrameHeader[] = "FRAME\n";
constexpr int64_t kPlainFrameHeaderBytes = sizeof kPlainFrameHeader - 1;
// The demuxer reads a stream header of at most this many bytes.
constexpr int64_t kMaxStreamHeader = 96;

// All `count` bytes at `at`, or false (an error, or the file ends before them).
bool ReadAt(int file, int64_t at, uint8_t* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
        const ssize_t got = pread(file, bytes + done, count - done, at + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The packet the demuxer would make of the frame whose header begins at view.next, when that
// is the plain header and the whole frame follows it; its samples are read now unless they can
// be left for later.
bool ViewFrame(Y4mFileView& view, AVPacket* packet) {
    const int64_t header = view.next;
    const int64_t samples = header + kPlainFrameHeaderBytes;
    if (samples + view.frameBytes > view.fileBytes) return false;
    uint8_t magic[kPlainFrameHeaderBytes];
    if (!ReadAt(view.file, header, magic, sizeof magic) ||
        std::memcmp(magic, kPlainFrameHeader, sizeof magic) != 0) {
        return false;
    }
    AVBufferRef* buffer = av_buffer_pool_get(view.buffers.get());
    if (buffer == nullptr) return false;
    const bool later = view.fillLater && view.decoderRefers;
    if (!later && !ReadAt(view.file, samples, buffer->data, static_cast<size_t>(view.frameBytes))) {
        av_buffer_unref(&buffer);
        return false;
    }
    av_packet_unref(packet);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = static_cast<int>(view.frameBytes);
    // The demuxer's timestamp: the frame's place counted in frames of the plain header.
    packet->pts = (header - view.firstFrame) / (view.frameBytes + kPlainFrameHeaderBytes);
    packet->dts = packet->pts;
    packet->duration = 1;
    packet->pos = samples;
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = view.streamIndex;
    view.next = samples + view.frameBytes;
    view.lastSamples = buffer->data;
    view.lastUnfilled = later;
    return true;
}

// A pool's buffer with its padding zeroed. The samples are left as they come: zeroing them
// here would touch every page on the reading thread, which the first read into them does anyway
// on the thread that fills the frame.
AVBufferRef* AllocateFrameBuffer(size_t bytes) {
    AVBufferRef* buffer = av_buffer_alloc(bytes);
    if (buffer != nullptr && bytes >= AV_INPUT_BUFFER_PADDING_SIZE) {
        std::memset(buffer->data + bytes - AV_INPUT_BUFFER_PADDING_SIZE, 0,
                    AV_INPUT_BUFFER_PADDING_SIZE);
    }
    return buffer;
}

}  // namespace

void Y4mFileViewDeleter::operator()(Y4mFileView* view) const {
    if (view->file >= 0) close(view->file);
    delete view;
}

Y4mFileView* OpenY4mFileView(const std::string& path, const AVFormatContext* format,
                             int streamIndex) {
    if (std::strcmp(format->iformat->name, "yuv4mpegpipe") != 0 || format->pb == nullptr ||
        (format->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) {
        return nullptr;
    }
    const AVCodecParameters* par = format->streams[streamIndex]->codecpar;
    const int frameBytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(par->format),
                                                    par->width, par->height, 1);
    if (par->codec_id != AV_CODEC_ID_RAWVIDEO || frameBytes <= 0) return nullptr;
    std::unique_ptr<Y4mFileView, Y4mFileViewDeleter> view(new Y4mFileView);
    view->file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    uint8_t head[kMaxStreamHeader] = {};
    const bool sameFile = view->file >= 0 && fstat(view->file, &status) == 0 &&
                          S_ISREG(status.st_mode) && status.st_size == avio_size(format->pb) &&
                          status.st_size >= static_cast<off_t>(sizeof head) &&
                          ReadAt(view->file, 0, head, sizeof head);
    const void* end = sameFile ? std::memchr(head, '\n', sizeof head) : nullptr;
    if (end == nullptr) return nullptr;
    view->fileBytes = status.st_size;
    view->firstFrame = static_cast<const uint8_t*>(end) - head + 1;
    view->frameBytes = frameBytes;
    view->streamIndex = streamIndex;
    view->buffers.reset(av_buffer_pool_init(
        static_cast<size_t>(frameBytes) + AV_INPUT_BUFFER_PADDING_SIZE, AllocateFrameBuffer));
    if (view->buffers == nullptr) return nullptr;
    return view.release();
}

int ReadPacketThroughView(Y4mFileView& view, AVFormatContext* format, AVPacket* packet) {
    if (view.next >= 0) {
        if (ViewFrame(view, packet)) return 0;
        const int64_t at = view.next;
        view.next = -1;
        const int64_t ret = avio_seek(format->pb, at, SEEK_SET);
        if (ret < 0) return static_cast<int>(ret);
    }
    view.lastSamples = nullptr;
    const int ret = av_read_frame(format, packet);
    // Once the demuxer has handed out every frame it has read, frames are read here again from
    // where it stopped.
    if (ret >= 0 && packet->stream_index == view.streamIndex && packet->pos >= 0 &&
        packet->pos + packet->size == avio_tell(format->pb)) {
        view.next = packet->pos + packet->size;
    }
    return ret;
}

bool FillFrameLater(Y4mFileView& view, const AVFrame* decoded) {
    if (view.lastSamples == nullptr) return false;
    if (!view.lastUnfilled && decoded->data[0] == view.lastSamples) view.decoderRefers = true;
    return view.lastUnfilled;
}

bool FillFrame(const Y4mFileView& view, AVFrame* frame, std::string* error) {
    // The decoder lays the planes out one after another from the buffer's start, as in the file.
    const AVBufferRef* buffer = frame->buf[0];
    if (buffer == nullptr || frame->data[0] != buffer->data ||
        buffer->size < static_cast<size_t>(view.frameBytes)) {
        *error = "cannot read the input: the decoder laid a frame out unexpectedly";
        return false;
    }
    errno = 0;
    if (ReadAt(view.file, frame->pkt_pos, frame->data[0], static_cast<size_t>(view.frameBytes))) {
        return true;
    }
    *error = "cannot read the input: " +
             std::string(errno != 0 ? std::strerror(errno) : "it has become shorter");
    return false;
}

}  // namespace venthra
