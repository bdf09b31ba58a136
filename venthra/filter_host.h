// venthra's side of the filter: its own 16-bit luma planes in the filter's scale, one worker's
// workspace, and the decisions around the core that a host makes for every frame (range
// display, the key-frame gate, the neighbours).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/adaptive_blend.h"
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
// region of the run, and the plane it filters a copy of each frame in (layout.pixels() samples
// the caller owns; null where frames are filtered in copies of their own).
struct Worker {
    void* block = nullptr;
    Workspace workspace{};
    const KernelSet* kernels = nullptr;
    FilterSettings settings{};
    ProcessRegion region{};
    int16_t* plane = nullptr;
    ImageLayout layout;
    bool ready = false;  // the workspace was allocated
    // The adaptive mode's planes, made at start-up only for it; its decision per pixel stays
    // in adaptivePlanes.taken until the next frame.
    void* adaptiveBlock = nullptr;
    AdaptivePlanes adaptivePlanes{};
};

void SetUpWorker(Worker* worker, const FilterSettings& settings, const ProcessRegion& region,
                 bool adaptive, ProcessorLevel level, const ImageLayout& layout, int16_t* plane);
void TearDownWorker(Worker* worker);

// Filters one frame: `image` holds a copy of its input luma (job.self, which the neighbours'
// filtering may still read, so it is never changed) and receives the result. The host's
// decisions around the core (range display, the key-frame gate, the neighbours at the clip's
// ends) and then the core itself; false, with *error, when the core refuses the frame.
bool FilterFrame(Worker& worker, const FrameJob& job, int16_t* image, std::string* error);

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
