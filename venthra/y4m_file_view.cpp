#include "venthra/y4m_file_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

constexpr char kPlainFrameHeader[] = "FRAME\n";
constexpr int64_t kPlainFrameHeaderBytes = sizeof kPlainFrameHeader - 1;
// The demuxer reads a stream header of at most this many bytes.
constexpr int64_t kMaxStreamHeader = 96;

uintptr_t PageBytes() {
    static const uintptr_t bytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

// Bytes of the file mapped at once, unless a frame needs more: a few frames of standard
// definition, which stay mapped until the last of them is freed.
constexpr int64_t kStretchBytes = 8 << 20;

// When the last reference goes, the stretch is unmapped (the file's cached pages stay).
void Release(MappedStretch* stretch) {
    if (stretch->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    munmap(stretch->base, stretch->length);
    delete stretch;
}

void ReleaseFrame(void* stretch, uint8_t*) {
    Release(static_cast<MappedStretch*>(stretch));
}

// The stretch the frame's samples [begin, end) of the file lie in: the current one, or a new one
// from the page they begin on.
MappedStretch* StretchFor(Y4mFileView& view, int64_t begin, int64_t end) {
    MappedStretch* current = view.stretch;
    if (current != nullptr && begin >= current->begin &&
        end <= current->begin + static_cast<int64_t>(current->length)) {
        return current;
    }
    const int64_t start = begin & ~static_cast<int64_t>(PageBytes() - 1);
    const int64_t stop = std::min(view.fileBytes, std::max(end, start + kStretchBytes));
    void* mapped =
        mmap(nullptr, static_cast<size_t>(stop - start), PROT_READ, MAP_SHARED, view.file, start);
    if (mapped == MAP_FAILED) return nullptr;
    auto* stretch = new MappedStretch;
    stretch->base = static_cast<uint8_t*>(mapped);
    stretch->length = static_cast<size_t>(stop - start);
    stretch->begin = start;
    if (current != nullptr) Release(current);
    view.stretch = stretch;
    return stretch;
}

bool ReadAt(int file, int64_t at, char* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
        const ssize_t got = pread(file, bytes + done, count - done, at + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The packet the demuxer would make of the frame whose header begins at view.next, when that
// is the plain header and the whole frame follows it.
bool ViewFrame(Y4mFileView& view, AVPacket* packet) {
    const int64_t header = view.next;
    const int64_t samples = header + kPlainFrameHeaderBytes;
    if (samples + view.frameBytes > view.fileBytes || samples % view.sampleBytes != 0) {
        return false;
    }
    char magic[kPlainFrameHeaderBytes];
    if (!ReadAt(view.file, header, magic, sizeof magic) ||
        std::memcmp(magic, kPlainFrameHeader, sizeof magic) != 0) {
        return false;
    }
    MappedStretch* stretch = StretchFor(view, samples, samples + view.frameBytes);
    if (stretch == nullptr) return false;
    uint8_t* data = stretch->base + (samples - stretch->begin);
    stretch->references.fetch_add(1, std::memory_order_relaxed);
    AVBufferRef* buffer = av_buffer_create(data, static_cast<size_t>(view.frameBytes), ReleaseFrame,
                                           stretch, AV_BUFFER_FLAG_READONLY);
    if (buffer == nullptr) {
        Release(stretch);
        return false;
    }
    av_packet_unref(packet);
    packet->buf = buffer;
    packet->data = data;
    packet->size = static_cast<int>(view.frameBytes);
    // The demuxer's timestamp: the frame's place counted in frames of the plain header.
    packet->pts = (header - view.firstFrame) / (view.frameBytes + kPlainFrameHeaderBytes);
    packet->dts = packet->pts;
    packet->duration = 1;
    packet->pos = samples;
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = view.streamIndex;
    view.next = samples + view.frameBytes;
    return true;
}

}  // namespace

void Y4mFileViewDeleter::operator()(Y4mFileView* view) const {
    if (view->stretch != nullptr) Release(view->stretch);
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
    const AVPixFmtDescriptor* described =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    if (par->codec_id != AV_CODEC_ID_RAWVIDEO || frameBytes <= 0 || described == nullptr) {
        return nullptr;
    }
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return nullptr;
    Y4mFileView view;
    view.file = file;
    view.frameBytes = frameBytes;
    view.streamIndex = streamIndex;
    view.sampleBytes = described->comp[0].depth > 8 ? 2 : 1;
    struct stat status {};
    char head[kMaxStreamHeader] = {};
    const bool sameFile = fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
                          status.st_size == avio_size(format->pb) &&
                          status.st_size >= static_cast<off_t>(sizeof head) &&
                          ReadAt(file, 0, head, sizeof head);
    const void* end = sameFile ? std::memchr(head, '\n', sizeof head) : nullptr;
    if (end == nullptr) {
        close(file);
        return nullptr;
    }
    view.fileBytes = status.st_size;
    view.firstFrame = static_cast<const char*>(end) - head + 1;
    return new Y4mFileView(view);
}

int ReadPacketThroughView(Y4mFileView& view, AVFormatContext* format, AVPacket* packet) {
    if (view.next >= 0) {
        if (ViewFrame(view, packet)) return 0;
        const int64_t at = view.next;
        view.next = -1;
        const int64_t ret = avio_seek(format->pb, at, SEEK_SET);
        if (ret < 0) return static_cast<int>(ret);
    }
    const int ret = av_read_frame(format, packet);
    // Once the demuxer has handed out every frame it has read, frames are viewed again from
    // where it stopped.
    if (ret >= 0 && packet->stream_index == view.streamIndex && packet->pos >= 0 &&
        packet->pos + packet->size == avio_tell(format->pb)) {
        view.next = packet->pos + packet->size;
    }
    return ret;
}

}  // namespace venthra
