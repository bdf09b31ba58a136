#include "venthra/input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "venthra/ffmpeg_log.h"
#include "venthra/pipe_size.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace venthra {

// The demuxer reads stdin through this: first the header line it has already been read for
// the checks, then the rest of the stream.
struct StdinReader {
    std::string head;
    size_t served = 0;
    AVIOContext* io = nullptr;
};

void StdinReaderDeleter::operator()(StdinReader* reader) const {
    if (reader->io != nullptr) av_freep(&reader->io->buffer);
    avio_context_free(&reader->io);
    delete reader;
}

namespace {

// FFmpeg's Y4M reader takes a header line of at most this many bytes, newline included.
constexpr size_t kMaxY4mHeader = 96;
constexpr size_t kStdinBufferBytes = 1 << 16;
// Decoder errors in a row without a frame, after which the input counts as unreadable rather
// than damaged.
constexpr int kMaxErrorsWithoutFrame = 1000;
// Every row and column, padded, must fit one 1024-sample line of the transforms. Widths stop at
// 1008, as in the editor's module; heights reach a whole line, so that NTSC (486 lines), PAL
// (576) and captures with their VBI lines are filtered whole, both fields together.
constexpr int32_t kMaxFrameWidth = 1008;
constexpr int32_t kMaxFrameHeight = 1024;

std::string Describe(const std::string& path) {
    return path == "-" ? "stdin" : path;
}

std::string FrameLabel(const Input& input) {
    return "frame " + std::to_string(input.framesDecoded);
}

int ReadStdin(void* opaque, uint8_t* buffer, int size) {
    StdinReader* reader = static_cast<StdinReader*>(opaque);
    if (reader->served < reader->head.size()) {
        const size_t count =
            std::min(static_cast<size_t>(size), reader->head.size() - reader->served);
        std::memcpy(buffer, reader->head.data() + reader->served, count);
        reader->served += count;
        return static_cast<int>(count);
    }
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

// The value of a header tag such as W, H or C ("" when absent).
std::string HeaderTag(const std::string& header, char tag) {
    std::istringstream words(header);
    std::string word;
    words >> word;  // the magic
    while (words >> word) {
        if (word[0] == tag) return word.substr(1);
    }
    return "";
}

bool PositiveNumber(const std::string& text, int* value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    *value = std::atoi(text.c_str());
    return *value > 0;
}

const std::string kY4mMagic = "YUV4MPEG2 ";

// What is wrong with a Y4M header line (up to its newline, or as much as there was), said in
// words; `where` is "on stdin" or "of FILE".
bool CheckY4mHeader(const std::string& header, const std::string& where, std::string* error) {
    const size_t end = header.find('\n');
    const std::string line = end == std::string::npos ? header : header.substr(0, end + 1);
    if (line.empty() || line.back() != '\n') {
        if (line.size() >= kMaxY4mHeader) {
            *error = "the Y4M header " + where + " is longer than " +
                     std::to_string(kMaxY4mHeader) +
                     " bytes, the most the reader takes; leave out comment (X) tags";
        } else {
            *error = "the Y4M header " + where + " is cut short (no end of line)";
        }
        return false;
    }
    int width = 0, height = 0;
    const std::string w = HeaderTag(line, 'W');
    const std::string h = HeaderTag(line, 'H');
    if (!PositiveNumber(w, &width) || !PositiveNumber(h, &height)) {
        *error = "the Y4M header " + where + " has no valid frame size (W" + w + " H" + h +
                 "; both must be positive numbers)";
        return false;
    }
    if (av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            nullptr) < 0) {
        *error = "the Y4M header " + where + " gives a frame size of " + w + "x" + h +
                 ", more than any video can have";
        return false;
    }
    return true;
}

// After the reader refused a header that passed the checks above: the colour tag is what is
// left to blame, when there is one.
std::string ExplainY4mRefusal(const std::string& header, const std::string& where) {
    const std::string colour = HeaderTag(header.substr(0, header.find('\n')), 'C');
    if (colour.empty()) return "";
    return "the Y4M header " + where + " has the colour tag C" + colour +
           ", which the reader does not know; use e.g. C420jpeg, C422, C444, C411, C420p10 or "
           "Cmono";
}

// Reads the header line on stdin and checks it, so that what is wrong with it can be said in
// words; the demuxer is given the same bytes afterwards.
bool ReadY4mHeader(std::string* header, std::string* error) {
    const std::string convert = "; make one with e.g. ffmpeg -i IN -f yuv4mpegpipe -";
    char c = 0;
    while (header->size() < kMaxY4mHeader) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::string("cannot read stdin: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        *header += c;
        const size_t compared = std::min(header->size(), kY4mMagic.size());
        if (header->compare(0, compared, kY4mMagic, 0, compared) != 0) {
            *error = "stdin is not a Y4M stream (it does not begin with YUV4MPEG2)" + convert;
            return false;
        }
        if (c == '\n') break;
    }
    if (header->empty()) {
        *error = "stdin is empty: expected a Y4M stream" + convert;
        return false;
    }
    if (header->size() < kY4mMagic.size()) {
        *error = "stdin is not a Y4M stream (it ends inside the YUV4MPEG2 signature)";
        return false;
    }
    return CheckY4mHeader(*header, "on stdin", error);
}

// A file the demuxer refused: when it is a Y4M file, its header says more than the demuxer's
// error code.
bool ExplainY4mFile(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::string header(kMaxY4mHeader, '\0');
    header.resize(std::fread(&header[0], 1, header.size(), file));
    std::fclose(file);
    if (header.compare(0, kY4mMagic.size(), kY4mMagic) != 0) return false;
    const std::string where = "of " + path;
    if (!CheckY4mHeader(header, where, error)) return true;
    *error = ExplainY4mRefusal(header, where);
    return !error->empty();
}

bool OpenStdin(Input* input, std::string* error) {
    std::string header;
    EnlargePipe(STDIN_FILENO);
    if (!ReadY4mHeader(&header, error)) return false;
    input->stdinReader.reset(new StdinReader{header, 0, nullptr});
    auto* buffer = static_cast<uint8_t*>(av_malloc(kStdinBufferBytes));
    if (buffer != nullptr) {
        input->stdinReader->io = avio_alloc_context(
            buffer, kStdinBufferBytes, 0, input->stdinReader.get(), ReadStdin, nullptr, nullptr);
    }
    AVFormatContext* format = avformat_alloc_context();
    if (input->stdinReader->io == nullptr || format == nullptr) {
        if (input->stdinReader->io == nullptr) av_free(buffer);
        avformat_free_context(format);
        *error = "out of memory while opening stdin";
        return false;
    }
    format->pb = input->stdinReader->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int ret =
        avformat_open_input(&format, "pipe:0", av_find_input_format("yuv4mpegpipe"), nullptr);
    if (ret < 0) {
        *error = ExplainY4mRefusal(header, "on stdin");
        if (error->empty()) {
            const std::string logged = LastLoggedError();
            *error = "cannot read stdin: " + (logged.empty() ? AvErrorText(ret) : logged);
        }
        return false;
    }
    input->format.reset(format);
    return true;
}

bool OpenFile(const std::string& path, Input* input, std::string* error) {
    AVFormatContext* format = nullptr;
    const int ret = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (ret < 0) {
        if (!ExplainY4mFile(path, error)) *error = "cannot read " + path + ": " + AvErrorText(ret);
        return false;
    }
    input->format.reset(format);
    return true;
}

bool UnpackInto(Input& input, AVFrame* source, AVFrame* planar, std::string* error) {
    planar->format = input.layout.working;
    planar->width = source->width;
    planar->height = source->height;
    int ret = av_frame_get_buffer(planar, 0);
    if (ret >= 0) ret = sws_scale_frame(input.unpacker.get(), planar, source);
    if (ret < 0) {
        *error = FrameLabel(input) + ": cannot unpack pixels: " + AvErrorText(ret);
        return false;
    }
    av_frame_copy_props(planar, source);
    return true;
}

bool CreateUnpacker(Input& input, std::string* error) {
    if (!input.layout.needsUnpacking) return true;
    // Nearest-neighbour and bit-exact: unpacking must only move samples, never filter them.
    input.unpacker.reset(sws_getContext(input.width, input.height, input.decodedFormat, input.width,
                                        input.height, input.layout.working,
                                        SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr,
                                        nullptr, nullptr));
    if (!input.unpacker) {
        *error =
            std::string("cannot unpack pixel format ") + av_get_pix_fmt_name(input.decodedFormat);
        return false;
    }
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(input.unpacker.get(), &inverse, &srcRange, &table, &dstRange,
                             &brightness, &contrast, &saturation);
    const int range = input.fullRange ? 1 : 0;
    sws_setColorspaceDetails(input.unpacker.get(), inverse, range, table, range, brightness,
                             contrast, saturation);
    return true;
}

// A damaged frame is counted, or with strict ends the run.
bool NoteDamage(Input& input, std::string* error) {
    if (input.strict) {
        *error = FrameLabel(input) +
                 ": the decoder reports damaged data (--strict; without it the frame would be "
                 "filtered as the decoder concealed it)";
        return false;
    }
    ++input.damagedFrames;
    if (input.firstDamagedFrames.size() < kDamagedFramesNamed) {
        input.firstDamagedFrames.push_back(input.framesDecoded);
    }
    return true;
}

std::string TruncationText(const Input& input) {
    return "input is truncated: " + FrameLabel(input) + " is incomplete";
}

// Turns the decoder's output into a planar frame with its presentation time.
ReadKind DeliverFrame(Input& input, AVFrame* frame, std::string* error) {
    AVFrame* decoded = input.decoded.get();
    const int64_t packet = PacketOfFrame(decoded);
    int64_t firstDamaged = -1;
    const bool damaged = TakeFrameDamage(*input.damage, packet, &firstDamaged) ||
                         (decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
                         decoded->decode_error_flags != 0 || input.damagePending;
    input.damagePending = false;
    if (damaged && input.demuxerEnded && decoded->pkt_pos >= 0 &&
        decoded->pkt_pos == input.lastVideoPacket) {
        *error = TruncationText(input);
        return ReadKind::failed;
    }
    if (damaged && !NoteDamage(input, error)) return ReadKind::failed;
    // Decoded after a damaged packet, a frame may be predicted from what was concealed there,
    // though shown before it.
    if (!damaged && input.strict && firstDamaged >= 0 && packet > firstDamaged) {
        *error = FrameLabel(input) +
                 ": decoded after damaged data, from which it may be predicted (--strict)";
        return ReadKind::failed;
    }
    if (decoded->width != input.width || decoded->height != input.height ||
        decoded->format != input.decodedFormat) {
        *error = FrameLabel(input) + ": size or pixel format changes from " +
                 std::to_string(input.width) + "x" + std::to_string(input.height) +
                 " mid-stream; not supported";
        return ReadKind::failed;
    }
    decoded->pts = decoded->best_effort_timestamp;
    input.frameUnfilled = input.view != nullptr && FillFrameLater(*input.view, decoded);
    if (input.layout.needsUnpacking) {
        if (!UnpackInto(input, decoded, frame, error)) return ReadKind::failed;
        av_frame_unref(decoded);
    } else {
        av_frame_move_ref(frame, decoded);
    }
    ++input.framesDecoded;
    return ReadKind::frame;
}

// A video packet that runs past the file's last byte, or stops at it shorter than the index
// or its own header promised (the demuxer marks such a packet corrupt), is the file cut short.
bool PacketIsCut(const Input& input, const AVPacket* packet) {
    if (input.fileBytes < 0 || packet->pos < 0) return false;
    const int64_t end = packet->pos + packet->size;
    if (end > input.fileBytes) return true;
    return end == input.fileBytes &&
           ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0 || input.indexPassesTheEnd);
}

// At the end of the demuxer's reading: whether it found the file cut short, or the index
// lists frames the file does not hold.
bool EndedCut(const Input& input) {
    return input.indexPassesTheEnd || LoggedAboutInput().cuts > input.cutsLoggedAtOpen;
}

// Stops reading at a cut: the decoder gives out the frames it holds, then reading fails.
void StopAtCut(Input& input) {
    input.cut = true;
    input.demuxerEnded = true;
    avcodec_send_packet(input.decoder.get(), nullptr);
}

// What the container's index says of the file: how many video frames it lists, and whether
// any of them lies past the file's end.
void ReadIndex(Input& input, AVStream* stream) {
    const int entries = avformat_index_get_entries_count(stream);
    input.indexedFrames = entries;
    if (input.fileBytes < 0) return;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry != nullptr && entry->pos + entry->size > input.fileBytes) {
            input.indexPassesTheEnd = true;
            return;
        }
    }
}

bool TrailingBytesCheckPasses(Input& input, std::string* error) {
    if (!input.checkTrailingBytes || input.endOfLastFrame < 0) return true;
    const int64_t stoppedAt = avio_tell(input.format->pb);
    if (stoppedAt > input.endOfLastFrame) {
        *error = TruncationText(input);
        return false;
    }
    return true;
}

AVFieldOrder StatedFieldOrder(const AVCodecParameters* par) {
    if (par->field_order != AV_FIELD_UNKNOWN) return par->field_order;
    // Every DV frame, NTSC and PAL alike, is interlaced bottom field first.
    if (par->codec_id == AV_CODEC_ID_DVVIDEO) return AV_FIELD_BB;
    return AV_FIELD_UNKNOWN;
}

// Errors a damaged stream gives, as opposed to a machine that is out of resources.
bool IsDataError(int code) {
    return code != AVERROR(ENOMEM) && code != AVERROR(EIO) && code != AVERROR_EXIT;
}

}  // namespace

bool OpenInput(const std::string& path, Input* input, std::string* error) {
    const bool fromStdin = path == "-";
    if (!(fromStdin ? OpenStdin(input, error) : OpenFile(path, input, error))) return false;
    AVFormatContext* format = input->format.get();
    int ret = avformat_find_stream_info(format, nullptr);
    if (ret < 0) {
        *error = "cannot read " + Describe(path) + ": " + AvErrorText(ret);
        return false;
    }
    const AVCodec* codec = nullptr;
    ret = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (ret < 0) {
        *error = Describe(path) + " has no video stream that can be decoded";
        return false;
    }
    input->videoStream = ret;
    AVStream* stream = format->streams[ret];
    input->decoder.reset(avcodec_alloc_context3(codec));
    if (!input->decoder ||
        avcodec_parameters_to_context(input->decoder.get(), stream->codecpar) < 0) {
        *error = "cannot set up the video decoder";
        return false;
    }
    input->decoder->pkt_timebase = stream->time_base;
    input->damage = std::make_unique<PacketDamage>();
    TrackPacketDamage(input->decoder.get(), input->damage.get());
    // Decoders give the same pictures on any number of threads; let them use the cores.
    input->decoder->thread_count = 0;
    ret = avcodec_open2(input->decoder.get(), codec, nullptr);
    if (ret < 0) {
        *error = std::string("cannot open the ") + codec->name + " decoder: " + AvErrorText(ret);
        return false;
    }
    input->packet = MakePacket();
    input->decoded = MakeFrame();
    input->width = stream->codecpar->width;
    input->height = stream->codecpar->height;
    input->decodedFormat = static_cast<AVPixelFormat>(stream->codecpar->format);
    input->layout = ChoosePlanarLayout(input->decodedFormat);
    input->fullRange = input->layout.fullRange || stream->codecpar->color_range == AVCOL_RANGE_JPEG;
    input->fieldOrder = StatedFieldOrder(stream->codecpar);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    input->intraOnly = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
    input->checkTrailingBytes = std::string(format->iformat->name) == "yuv4mpegpipe";
    if (!fromStdin && format->pb != nullptr) {
        const int64_t bytes = avio_size(format->pb);
        input->fileBytes = bytes >= 0 ? bytes : -1;
    }
    ReadIndex(*input, stream);
    if (!fromStdin) input->view.reset(OpenY4mFileView(path, format, input->videoStream));
    input->cutsLoggedAtOpen = LoggedAboutInput().cuts;
    if (stream->nb_frames > 0) {
        input->expectedFrames = stream->nb_frames;
    } else if (format->duration > 0 && stream->avg_frame_rate.num > 0) {
        input->expectedFrames =
            av_rescale_q(format->duration, AV_TIME_BASE_Q, av_inv_q(stream->avg_frame_rate));
    }
    if (input->layout.accepted && !CreateUnpacker(*input, error)) return false;
    return true;
}

bool FrameSizeFits(int width, int height, std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = "the video stream has no frame size";
        return false;
    }
    if (width > kMaxFrameWidth || height > kMaxFrameHeight) {
        *error =
            "frames of " + std::to_string(width) + "x" + std::to_string(height) +
            " are larger than the filter's limit of " + std::to_string(kMaxFrameWidth) + "x" +
            std::to_string(kMaxFrameHeight) +
            " (standard-definition sizes: every padded row and column must fit its 1024-sample "
            "lines)";
        return false;
    }
    return true;
}

bool CheckInputCanBeFiltered(const Input& input, std::string* error) {
    if (!input.layout.accepted) {
        *error = input.layout.refusal;
        return false;
    }
    return FrameSizeFits(input.width, input.height, error);
}

void CloseInput(Input* input) {
    input->unpacker.reset();
    input->view.reset();
    input->decoded.reset();
    input->packet.reset();
    input->decoder.reset();
    input->format.reset();
    input->stdinReader.reset();
}

ReadKind ReadNext(Input& input, AVFrame* frame, AVPacket* packet, std::string* error) {
    int errorsWithoutFrame = 0;
    for (;;) {
        if (input.decoderEnded) return ReadKind::end;
        int ret = avcodec_receive_frame(input.decoder.get(), input.decoded.get());
        if (ret >= 0) return DeliverFrame(input, frame, error);
        if (ret == AVERROR_EOF) {
            input.decoderEnded = true;
            if (input.cut) {
                *error = TruncationText(input);
                return ReadKind::failed;
            }
            // Damaged packets the decoder made no frame of.
            input.damagedWithoutFrame = DamagedPacketsLeft(*input.damage);
            if (input.strict && input.damagedWithoutFrame > 0) {
                *error = FrameLabel(input) +
                         ": the decoder reports damaged data it made no frame of (--strict)";
                return ReadKind::failed;
            }
            return TrailingBytesCheckPasses(input, error) ? ReadKind::end : ReadKind::failed;
        }
        if (ret != AVERROR(EAGAIN)) {
            // A frame the decoder gave up on; decoding goes on with the next one.
            if (!IsDataError(ret) || ++errorsWithoutFrame > kMaxErrorsWithoutFrame) {
                *error = FrameLabel(input) + ": cannot decode: " + AvErrorText(ret);
                return ReadKind::failed;
            }
            input.damagePending = true;
            continue;
        }
        if (input.demuxerEnded) {
            // The decoder wants more input after the flush; nothing more will come.
            input.decoderEnded = true;
            return ReadKind::end;
        }
        AVPacket* read = input.packet.get();
        ret = input.view != nullptr ? ReadPacketThroughView(*input.view, input.format.get(), read)
                                    : av_read_frame(input.format.get(), read);
        if (ret == AVERROR_EOF || (ret < 0 && IsDataError(ret) && EndedCut(input))) {
            if (EndedCut(input)) {
                StopAtCut(input);
                continue;
            }
            input.demuxerEnded = true;
            avcodec_send_packet(input.decoder.get(), nullptr);
            continue;
        }
        if (ret < 0) {
            *error = FrameLabel(input) + ": cannot read the input: " + AvErrorText(ret);
            return ReadKind::failed;
        }
        if (read->stream_index != input.videoStream) {
            av_packet_move_ref(packet, read);
            return ReadKind::otherPacket;
        }
        if (PacketIsCut(input, read)) {
            av_packet_unref(read);
            StopAtCut(input);
            continue;
        }
        const int64_t number = input.videoPacketsRead++;
        // A packet the demuxer marks corrupt is damaged, unless it came through a parser: the
        // parser hands the mark of the data it is given on to the frame it has just completed,
        // one before, and the decoder says which frame the damage is in.
        if ((read->flags & AV_PKT_FLAG_CORRUPT) != 0 &&
            av_stream_get_parser(input.format->streams[input.videoStream]) == nullptr) {
            MarkPacketDamaged(*input.damage, number);
        }
        if (read->pos >= 0) input.endOfLastFrame = read->pos + read->size;
        input.lastVideoPacket = read->pos;
        NumberPacket(input.decoder.get(), read, number);
        ret = avcodec_send_packet(input.decoder.get(), read);
        av_packet_unref(read);
        if (ret < 0 && ret != AVERROR(EAGAIN)) {
            if (!IsDataError(ret) || ++errorsWithoutFrame > kMaxErrorsWithoutFrame) {
                *error = FrameLabel(input) + ": cannot decode: " + AvErrorText(ret);
                return ReadKind::failed;
            }
            MarkPacketDamaged(*input.damage, number);
        }
        // EAGAIN cannot happen here: every frame is received before the next packet is sent.
    }
}

bool InputCanSeek(const Input& input) {
    return !input.stdinReader && input.format->pb != nullptr &&
           (input.format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
}

bool SeekInput(Input& input, int64_t timestamp) {
    if (av_seek_frame(input.format.get(), input.videoStream, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(input.decoder.get());
    // The demuxer reads from the new place until it has handed out what it read there.
    if (input.view != nullptr) input.view->next = -1;
    input.demuxerEnded = false;
    input.decoderEnded = false;
    input.damagePending = false;
    input.cut = false;
    input.endOfLastFrame = -1;
    input.lastVideoPacket = -1;
    ForgetPacketDamage(*input.damage);
    return true;
}

std::string DamagedFramesText(const Input& input) {
    std::string text = input.firstDamagedFrames.size() == 1 ? "frame " : "frames ";
    for (size_t i = 0; i < input.firstDamagedFrames.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(input.firstDamagedFrames[i]);
    }
    if (input.damagedFrames > static_cast<int64_t>(input.firstDamagedFrames.size()))
        text += ", ...";
    return text;
}

}  // namespace venthra
