// venthra's side of the filter: its own 16-bit luma planes in the filter's scale, one worker's
// workspace, and the decisions around the core that a host makes for every frame (range
// display, the key-frame gate, the neighbours).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/settings.h"
#include "cpu/processor_level.h"
#include "frame/luma_view.h"
#include "frame/workspace.h"
#include "kernels/kernel_set.h"
#include "venthra/ffmpeg_util.h"
#include "venthra/luma_mapping.h"
#include "venthra/pixel_formats.h"

namespace venthra {

// Every luma plane handed to the filter has rows of `stride` samples and `rows` rows: the
// padded size the passes see. The padding holds copies of the last column and row, so the tail
// of each line continues the picture instead of jumping to black.
struct ImageLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t rows = 0;
    size_t pixels() const { return static_cast<size_t>(stride) * rows; }
};

ImageLayout MakeImageLayout(int32_t width, int32_t height);

// One frame's neighbours as the pipeline holds them.
struct FrameJob {
    int32_t frameNumber = 0;
    int32_t frameCount = 0;
    const int16_t* previous = nullptr;  // input plane of frame - 1; null for the first frame
    const int16_t* self = nullptr;      // input plane of this frame
    const int16_t* next = nullptr;      // input plane of frame + 1; null for the last frame
    const std::vector<int64_t>* keyFrames = nullptr;  // sorted
};

// One worker: its workspace (one block, planes as high as the padded frame), the settings and
// region of the run, and the plane it filters (layout.pixels() samples the caller owns).
struct Worker {
    void* block = nullptr;
    Workspace workspace{};
    const KernelSet* kernels = nullptr;
    FilterSettings settings{};
    ProcessRegion region{};
    int16_t* current = nullptr;
    ImageLayout layout;
    bool ready = false;  // the workspace was allocated
};

void SetUpWorker(Worker* worker, const std::array<int32_t, kTrackCount>& tracks,
                 const std::array<int32_t, kCheckCount>& checks, ProcessorLevel level,
                 const ImageLayout& layout, int16_t* current);
void TearDownWorker(Worker* worker);

// Filters worker.current, which the caller has filled with the frame's input luma (the same
// as job.self, which must not change meanwhile); the result is left there. Returns 0 when the
// frame is too large for the filter, 1 otherwise.
int32_t FilterFrame(Worker& worker, const FrameJob& job);

// The luma plane of a planar frame into the filter's scale, padding included; also into copy,
// a second plane of the same layout, unless that is null.
void LumaPlaneToImage(const AVFrame* frame, const LumaTables& tables, const ImageLayout& layout,
                      int16_t* image, int16_t* copy = nullptr);
// The filtered luma back into a frame's luma plane.
void ImageToLumaPlane(const int16_t* image, const LumaTables& tables, const ImageLayout& layout,
                      AVFrame* frame);
// Chroma planes are not the filter's business; they go from input to output untouched.
void CopyChromaPlanes(const AVFrame* from, AVFrame* to, const PlanarLayout& planar);
// Range display's chroma: each chroma sample whose top-left luma position lies in the
// region is mirrored about neutral, as the luma is mirrored.
void InvertChromaInRegion(AVFrame* frame, const PlanarLayout& planar, const ProcessRegion& region);

}  // namespace venthra
