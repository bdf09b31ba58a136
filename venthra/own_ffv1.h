// venthra's own encoder for its default FFV1 output of planar frames of 8 to 16 bits (at 8
// bits about five times as fast as libavcodec's, a whole run 1.3 to 3 times; above 8 bits about
// 1.5 times, in far less memory) and writing exactly its packets. libavcodec still opens the
// stream (its header) and encodes everything this one does not cover; a frame encoded by both at
// start-up decides whether this one is used at all, so another libavcodec that writes other
// bytes keeps the output its own.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ffv1/frame_encoder.h"
#include "venthra/encoder_setup.h"
#include "venthra/ffmpeg_handles.h"
#include "venthra/input.h"

namespace venthra {

struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

// When one thread encodes every frame (the writer's), a second one encodes the second half of
// each frame's slices meanwhile, as libavcodec's encoder shares its slices among threads there.
struct SliceHelper {
    ffv1::Encoder encoder;
    std::unique_ptr<uint8_t[]> out;  // its slices' bytes, moved behind the first half's
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    bool stop = false;
    bool busy = false;
    ffv1::FramePlanes planes;
    ffv1::FrameTags tags;
    size_t size = 0;
    std::thread thread;  // last: started once everything above is set up
    ~SliceHelper();
};

struct OwnFfv1 {
    bool used = false;
    ffv1::FrameLayout layout;
    // Packets' buffers, each room for any frame: taken back when the muxer is done with one.
    std::unique_ptr<AVBufferPool, BufferPoolDeleter> packets;
    std::vector<ffv1::Encoder> encoders;  // one for each thread that encodes
    std::unique_ptr<SliceHelper> helper;  // with one encoder only
};

// The layout of the frames of the default FFV1 output, when they are planar YUV or gray of 8 to
// 16 bits in a slice grid; false for anything else.
bool OwnFfv1Layout(const AVCodecContext* main, ffv1::FrameLayout* layout);

// Sets up `encoders` encoders (with one, a helper thread as well) when the stream is venthra's
// default FFV1 (no --codec-opt), every frame coded alone, in a layout this encoder writes, and a
// test frame (the stream's width and grid, a few lines high) encodes to the packet of a libavcodec
// encoder set up as `main` (the stream's, opened); else leaves own->used false and says why in
// *whyNot, as what follows "the own encoder" in a sentence. False only when out of memory.
bool SetUpOwnFfv1(const EncoderChoice& choice, const std::vector<std::string>& codecOptions,
                  const AVCodecContext* main, int encoders, OwnFfv1* own, std::string* whyNot,
                  std::string* error,
                  ffv1::LineResidualsFn residuals = ffv1::ChooseLineResiduals());

// Whether the encoder makes the same packet as `fresh` (an opened libavcodec FFV1 context that
// has not encoded yet) for a test frame of the layout, tagged with the stream's field order and
// sample aspect ratio: samples that take every code path (escapes, runs, the wrap at the sample
// width, the longest symbols).
bool SamePacketAsLibavcodec(AVCodecContext* fresh, ffv1::Encoder& encoder);

// The frame's packet, pts already in the encoder's time base, from encoder `index`.
bool EncodeOwnFfv1(OwnFfv1& own, int index, const AVFrame* frame, int64_t pts, AVPacket* packet,
                   std::string* error);

}  // namespace venthra
