// The filtered video's way out: one of three forms, chosen once when the output is opened.
// Y4M is packed by venthra itself, the default FFV1 may be encoded by venthra's own encoder, and
// everything else goes through a libavcodec encoder. The pipeline asks the writer whether frames
// are filtered straight into packets or encoded on the workers, and hands it each frame in order.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "venthra/encoder_setup.h"
#include "venthra/ffmpeg_handles.h"
#include "venthra/input.h"
#include "venthra/options.h"
#include "venthra/own_ffv1.h"
#include "venthra/y4m_writer.h"

namespace venthra {

enum class VideoForm { y4m, ownFfv1, libavcodec };

struct VideoRequest {
    std::vector<std::string> codecOptions;  // KEY=VALUE
    std::string codec;                      // empty: lossless default
    Ffv1EncoderChoice ffv1Encoder = Ffv1EncoderChoice::automatic;
    int workers = 1;  // the pipeline's workers, who may encode frames
};

struct VideoWriter {
    VideoForm form = VideoForm::libavcodec;
    // Frames are encoded (Y4M: packed into one block each) on the pipeline's workers, in any
    // order, by EncodeFrameOnWorker; WriteFrame then only writes their packets in order.
    bool encodesOnWorkers = false;
    // Frames are filtered straight into the Y4M packets they are written from (PlaceFrame);
    // writing one is then little more than handing its bytes on.
    bool filtersIntoPackets = false;

    EncoderChoice choice;
    // The stream's encoder: it describes the stream (and, but for Y4M, writes its header), and
    // in the libavcodec form encodes every frame not encoded on the workers.
    CodecContextPtr encoder;
    std::vector<CodecContextPtr> workerEncoders;  // libavcodec form on the workers: one each
    OwnFfv1 own;                                  // the own FFV1 form
    SwsContextPtr packer;  // planar back to a packed format the encoder wants
    FramePtr packed;
    PacketPtr packet;  // what the writer encodes into

    // Where the packets go: the output's muxer (or its file, for Y4M), shared with the other
    // streams' packets under `muxer`.
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVRational inputTimeBase{1, 1};  // of the decoded frames' pts
    std::string where;               // the output, for messages
    std::mutex muxer;
    int64_t framesWritten = 0;  // frames of the input; repeats are counted apart

    // Time kept in order on the writer: every frame's pts (encoder time base) is later than the
    // one before, as every muxer wants. In Y4M, whose frames have no times of their own, a gap
    // in the input's timestamps is held by repeating the frame before it so that whatever
    // follows stays in time with the sound. `held` refers to the last frame's packet rather
    // than copying it: a packet's buffer is filled again only when nothing else refers to it,
    // and the pipeline fills a frame's packet again only after the frame after it is written
    // (at the end of the input it may make a new one), so holding it costs neither a copy nor
    // an allocation. The writer's own packets, where it packs the frames, take turns with
    // `spare`.
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t firstY4mPts = AV_NOPTS_VALUE;
    PacketPtr held;
    PacketPtr spare;
    int64_t framesRepeated = 0;
    int64_t gaps = 0;
    double firstGapSeconds = 0.0;  // where the first gap begins in the output
    int64_t framesMovedLater = 0;  // repeated or too close timestamps, each moved one tick on
};

// Chooses the encoder, adds the video stream to `format` and sets up the form that writes it;
// what the user should hear after a success goes to *notes (a lossy codec, the own FFV1 encoder
// left out). False with a one-line cause on any refusal.
bool OpenVideoWriter(const VideoRequest& request, const Input& input, AVFormatContext* format,
                     const std::string& where, VideoWriter* writer, std::vector<std::string>* notes,
                     std::string* error);

// The stream as the y4m form's header states it.
Y4mStream Y4mStreamOf(const VideoWriter& writer);

// On a worker, before filtering: result (source's shape and props) gets its buffers in
// *packet, laid out as the packet holds the frame. Only where filtersIntoPackets.
bool PlaceFrame(int64_t frame, const AVFrame* source, AVFrame* result, AVPacket* packet,
                std::string* error);

// On worker `worker` (0 to workers - 1, never in two calls at once), right after filtering:
// the frame's packet into *packet. Only where encodesOnWorkers.
bool EncodeFrameOnWorker(VideoWriter& writer, int worker, int64_t frame, AVFrame* result,
                         AVPacket* packet, std::string* error);

// In frame order, on one thread: writes the frame's packet, made on a worker or filtered into,
// or else encodes result here first.
bool WriteFrame(VideoWriter& writer, AVFrame* result, AVPacket* packet, std::string* error);

// Drains the encoder into the output after the last frame.
bool FinishVideo(VideoWriter& writer, std::string* error);

// What the user should hear about time after the run: repeats added across gaps, frames
// moved to keep the timestamps increasing.
std::vector<std::string> TimingNotes(const VideoWriter& writer);

// Once no worker encodes any more; the only part of the writer that another thread may touch
// while the output is finished.
void ReleaseWorkerEncoders(VideoWriter& writer);

}  // namespace venthra
