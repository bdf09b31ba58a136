// The frame pipeline: the reading thread demuxes and decodes into a bounded window (a Y4M file's
// samples are left for the thread that converts the frame to read), and only while the window is
// full does it help convert; a worker (or the reader) converts each frame's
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
#include "venthra/video_writer.h"

namespace venthra {

struct FilterSetup {
    FilterSettings settings{};  // the sliders and checks as the core takes them
    ProcessRegion region{};     // for the input's frame size
    const std::vector<int64_t>* keyFrames = nullptr;
    ProcessorLevel level = LevelScalar;
    int threads = 1;
    bool adaptive = false;  // FilterLumaAdaptive instead of FilterLuma
    // Only these frames are filtered and written, numbered as in the whole input; the frame
    // before the first is read as its neighbour, those before it are only decoded.
    int64_t firstFrameWanted = 0;
    int64_t lastFrameWanted = -1;  // stop after this frame; -1: the whole input
    bool piece = false;            // the frames wanted are written with timestamps from 0
};

// The settings and region of a run from the sliders and checks, made once at set-up.
void ResolveFilterSettings(const std::array<int32_t, kTrackCount>& tracks,
                           const std::array<int32_t, kCheckCount>& checks, int32_t width,
                           int32_t height, FilterSetup* setup);

// What a run does besides filtering and writing the video: takePacket is needed, the others
// may be left empty.
struct PipelineHooks {
    // A packet of a stream other than the filtered video, in demuxing order, on the reading
    // thread.
    std::function<bool(AVPacket* packet, std::string* error)> takePacket;
    // In frame order on the writing thread, just before the frame is written. source: the
    // decoded input; result: the filtered frame (same format, props copied from source).
    std::function<bool(int64_t frame, const AVFrame* source, const AVFrame* result,
                       std::string* error)>
        frameReady;
    std::function<void(int64_t framesDone)> progress;  // after each frame written
};

// Frames the window holds for a given number of workers.
int WindowFrames(int threads);

// What filtering any one frame of a run needs besides the images themselves.
struct FrameFilter {
    const FilterSetup& setup;
    const PlanarLayout& planar;
    LumaTables tables;
    ImageLayout layout;
};

FrameFilter MakeFrameFilter(const Input& input, const FilterSetup& setup);

// The filtered luma (a plane of the filter's layout) and source's chroma into result, with
// range display's chroma where it is on.
void FillResultFrame(const FrameFilter& filter, const int16_t* filtered, const AVFrame* source,
                     AVFrame* result);

// Gives result a writable buffer shaped like source, and source's props.
bool PrepareResultFrame(const AVFrame* source, AVFrame* result, int64_t frame, std::string* error);

// Returns false with a one-line reason on any failure; *framesDone counts frames written.
// Every filtered frame goes through `writer` (chosen when the output was opened), or with no
// writer only to hooks.frameReady. When the input fails after some good frames (a cut or
// corrupt file), those frames are still filtered, the last of them as the clip's last frame,
// and written; the result is then false with the input's error and *goodFramesKept set, so
// that the caller can finalise what was written.
bool RunPipeline(Input& input, const FilterSetup& setup, VideoWriter* writer,
                 const PipelineHooks& hooks, int64_t* framesDone, std::string* error,
                 bool* goodFramesKept);

}  // namespace venthra
