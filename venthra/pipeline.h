// The frame pipeline: the reading thread demuxes and decodes into a bounded window, and only
// while the window is full does it help convert; a worker (or the reader) converts each frame's
// luma into the filter's scale once, and that image serves as the frame's own input and as its
// neighbours' neighbour. A frame is filtered once its successor has
// been read (or the input has ended), so the filter always sees the true neighbours and frame
// count, and once it and those neighbours are converted; finished frames leave in order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "venthra/filter_host.h"
#include "venthra/input.h"

namespace venthra {

struct FilterSetup {
    std::array<int32_t, kTrackCount> tracks{};
    std::array<int32_t, kCheckCount> checks{};
    const std::vector<int64_t>* keyFrames = nullptr;
    ProcessorLevel level = LevelScalar;
    int threads = 1;
    int64_t lastFrameWanted = -1;  // stop after this frame; -1: the whole input
};

struct FrameSink {
    // Optional: called on the worker that filtered the frame, right after filtering, so that
    // frames are encoded side by side, in any order; *encoded then goes to takeFrame. worker
    // runs from 0 to the run's threads - 1 and is never in two calls at once.
    std::function<bool(int worker, int64_t frame, AVFrame* result, AVPacket* encoded,
                       std::string* error)>
        encodeFrame;
    // Optional: called on the worker before filtering, to give result (with source's shape
    // and props) buffers in *encoded, so that the filtered frame is made where it is written
    // from; without it result gets buffers of its own. encodeFrame, if set, still follows.
    std::function<bool(int64_t frame, const AVFrame* source, AVFrame* result, AVPacket* encoded,
                       std::string* error)>
        placeResult;
    // Called in frame order on the writer thread. source: the decoded input; result: the
    // filtered frame (same format, props copied from source); encoded: what encodeFrame made
    // of it (empty without encodeFrame), the sink's to take, or to leave as it is for
    // encodeFrame to reuse with a later frame.
    std::function<bool(int64_t frame, const AVFrame* source, AVFrame* result, AVPacket* encoded,
                       std::string* error)>
        takeFrame;
    // A packet of a stream other than the filtered video, in demuxing order.
    std::function<bool(AVPacket* packet, std::string* error)> takePacket;
    std::function<void(int64_t framesDone)> progress;
    // takeFrame does little more than hand the bytes on (no encoding), so that the writer has
    // time to spare for a lone worker.
    bool takesFramesQuickly = false;
};

// Frames the window holds for a given number of workers.
int WindowFrames(int threads);

// What filtering any one frame of a run needs besides the images themselves.
struct FrameFilter {
    const FilterSetup& setup;
    const PlanarLayout& planar;
    LumaTables tables;
    ImageLayout layout;
    ProcessRegion region;
};

FrameFilter MakeFrameFilter(const Input& input, const FilterSetup& setup);

// Filters worker.current, which holds a copy of job.self; *error says why on failure.
bool FilterImage(Worker& worker, const FrameJob& job, std::string* error);

// The filtered luma (a plane of the filter's layout) and source's chroma into result, with
// range display's chroma where it is on.
void FillResultFrame(const FrameFilter& filter, const int16_t* filtered, const AVFrame* source,
                     AVFrame* result);

// Filters one decoded frame: a copy of its converted luma (job.self, left as it is) goes into
// worker.current, the entry runs with the neighbours in job, and result (shaped like source,
// props copied) receives the filtered luma and source's chroma. The pipeline and the preview
// both filter through this.
bool FilterOneFrame(const FrameFilter& filter, Worker& worker, FrameJob& job, const AVFrame* source,
                    AVFrame* result, std::string* error);

// Gives result a writable buffer shaped like source, and source's props.
bool PrepareResultFrame(const AVFrame* source, AVFrame* result, int64_t frame, std::string* error);

// Returns false with a one-line reason on any failure; *framesDone counts frames handed to
// the sink. When the input fails after some good frames (a cut or corrupt file), those frames
// are still filtered, the last of them as the clip's last frame, and handed to the sink; the
// result is then false with the input's error and *goodFramesKept set, so that the caller can
// finalise what was written.
bool RunPipeline(Input& input, const FilterSetup& setup, FrameSink& sink, int64_t* framesDone,
                 std::string* error, bool* goodFramesKept);

}  // namespace venthra
