// The host side of the frame entry: the three services, the records one worker hands to
// ProcessFrame, and the moves between video planes and the filter's YcPixel images.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/frame_entry.h"
#include "host/records.h"
#include "host/settings.h"
#include "host/workspace.h"
#include "venthra/ffmpeg_util.h"
#include "venthra/luma_mapping.h"
#include "venthra/pixel_formats.h"

namespace venthra {

// Every image handed to the filter has rows of `stride` pixels and `rows` rows: the width
// rounded up to 16 and the height up to even. The frame entry tells the passes that padded
// size, so the transforms read the padding; it holds copies of the last column and row so the
// tail of each line continues the picture instead of jumping to black.
struct ImageLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t rows = 0;
    size_t pixels() const { return static_cast<size_t>(stride) * rows; }
};

ImageLayout MakeImageLayout(int32_t width, int32_t height);

// What the services of one ProcessFrame call answer from. It travels as the call's
// editHandle, so concurrent calls on different workers never share anything mutable.
struct FrameJob {
    int32_t frameNumber = 0;
    int32_t frameCount = 0;
    const YcPixel* previous = nullptr;  // input image of frame - 1; null for the first frame
    const YcPixel* self = nullptr;      // input image of this frame
    const YcPixel* next = nullptr;      // input image of frame + 1; null for the last frame
    const std::vector<int64_t>* keyFrames = nullptr;  // sorted
};

HostServices MakeHostServices();

// One worker's records: its workspace, the instance and frame records, and the image it filters
// (layout.pixels() YcPixels the caller owns).
struct Worker {
    WorkingBuffers workspace{};
    HostServices services{};
    FilterInstance instance{};
    FrameProcInfo info{};
    std::array<int32_t, kTrackCount> tracks{};
    std::array<int32_t, kCheckCount> checks{};
    YcPixel* current = nullptr;
    ImageLayout layout;
};

void SetUpWorker(Worker* worker, const std::array<int32_t, kTrackCount>& tracks,
                 const std::array<int32_t, kCheckCount>& checks, ProcessorLevel level,
                 const ImageLayout& layout, YcPixel* current);
void TearDownWorker(Worker* worker);

// Runs the frame entry on worker.current, which the caller has filled with the frame's input
// image (the same as job.self, which the entry must not see change); the result is left there.
// Returns the entry's result (0: refused).
int32_t FilterFrame(Worker& worker, FrameJob& job);

// The luma plane of a planar frame into the filter's scale, padding included.
void LumaPlaneToImage(const AVFrame* frame, const LumaTables& tables, const ImageLayout& layout,
                      YcPixel* image);
// The filtered luma back into a frame's luma plane.
void ImageToLumaPlane(const YcPixel* image, const LumaTables& tables, const ImageLayout& layout,
                      AVFrame* frame);
// Chroma planes are not the filter's business; they go from input to output untouched.
void CopyChromaPlanes(const AVFrame* from, AVFrame* to, const PlanarLayout& planar);
// Range display's chroma: each chroma sample whose top-left luma position lies in the
// region is mirrored about neutral, as the entry mirrors the luma.
void InvertChromaInRegion(AVFrame* frame, const PlanarLayout& planar, const ProcessRegion& region);

}  // namespace venthra
