/*
 * Moves frames between FFmpeg's planar frames and the filter's padded 16-bit luma images, and runs
 * one frame through the filter core. A worker is set up once with SetUpWorker, which allocates its
 * workspace and, for the adaptive mode, its extra planes, and is released with TearDownWorker.
 * Luma enters through LumaPlaneToImage, is filtered in place by FilterFrame and leaves through
 * ImageToLumaPlane. Chroma bypasses the filter via CopyChromaPlanes, or InvertChromaInRegion for
 * range display. A bit depth above 8 selects two-byte samples throughout.
 */
#include "venthra/filter_host.h"

#include <algorithm>
#include <cstring>

#include "core/adaptive_filter.h"
#include "core/filter_luma.h"
#include "core/frame_rules.h"
#include "core/workspace_block.h"
#include "cpu/kernel_sets.h"
#include "venthra/large_buffers.h"

namespace venthra {
namespace {

// Fills all layout.rows padded rows. Each picture row is converted, then extended to stride by
// repeating its last sample: with width 720 and stride 736, samples 720 to 735 equal sample 719.
// Rows at or past height copy the last picture row. This needs height of at least 1.
template <typename Sample>
void LumaRowsToImage(const AVFrame* frame, const LumaTables& tables, const ImageLayout& layout,
                     int16_t* image, int16_t* copy) {
    // This row is only read for y >= height, after the loop has already written it going top to
    // bottom.
    const int16_t* lastRow = image + static_cast<size_t>(layout.height - 1) * layout.stride;
    for (int32_t y = 0; y < layout.rows; ++y) {
        int16_t* row = image + static_cast<size_t>(y) * layout.stride;
        if (y < layout.height) {
            const auto* source = reinterpret_cast<const Sample*>(
                frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0]);
            CodesToLumaRow(tables, source, layout.width, row);
            std::fill(row + layout.width, row + layout.stride, row[layout.width - 1]);
        } else {
            std::copy_n(lastRow, layout.stride, row);
        }
        // Copied while the row is still in the nearest cache.
        if (copy != nullptr) {
            std::copy_n(row, layout.stride, copy + static_cast<size_t>(y) * layout.stride);
        }
    }
}

// Only height rows of width samples are written back; the padding is dropped. Frame rows are
// located through linesize, which need not equal stride.
template <typename Sample>
void ImageRowsToLuma(const int16_t* image, const LumaTables& tables, const ImageLayout& layout,
                     AVFrame* frame) {
    for (int32_t y = 0; y < layout.height; ++y) {
        auto* target = reinterpret_cast<Sample*>(frame->data[0] +
                                                 static_cast<ptrdiff_t>(y) * frame->linesize[0]);
        LumaToCodesRow(tables, image + static_cast<size_t>(y) * layout.stride, layout.width,
                       target);
    }
}

template <typename Sample>
void InvertChromaPlane(uint8_t* data, int linesize, int bits, int shiftX, int shiftY,
                       const ProcessRegion& region) {
    // Chroma sample (cx, cy) covers luma from (cx << shiftX, cy << shiftY); it is in the
    // region when that top-left luma position is.
    const int32_t firstRow = ((region.top + (1 << shiftY) - 1) >> shiftY);
    // First bounds round up and last bounds round down, both inclusive. With shiftY 1, top 3 and
    // bottom 10: firstRow is (3+1)>>1 = 2 and lastRow is 10>>1 = 5. Chroma rows 2 to 5 start on
    // luma rows 4 to 10, all inside 3 to 10.
    const int32_t lastRow = region.bottom >> shiftY;
    const int32_t firstColumn = ((region.left + (1 << shiftX) - 1) >> shiftX);
    const int32_t lastColumn = region.right >> shiftX;
    for (int32_t cy = firstRow; cy <= lastRow; ++cy) {
        auto* row = reinterpret_cast<Sample*>(data + static_cast<ptrdiff_t>(cy) * linesize);
        for (int32_t cx = firstColumn; cx <= lastColumn; ++cx) {
            row[cx] = static_cast<Sample>(InvertChroma(bits, row[cx]));
        }
    }
}

}  // namespace

ImageLayout MakeImageLayout(int32_t width, int32_t height) {
    return ImageLayout{width, height, PaddedWidth(width), PaddedHeight(height)};
}

// ready is true only if every allocation made here succeeded; the adaptive block is not tried when
// the workspace block fails. The adaptive planes are sized from layout.pixels(), so the worker
// serves only frames of this layout.
void SetUpWorker(Worker* worker, const FilterSettings& settings, const ProcessRegion& region,
                 bool adaptive, ProcessorLevel level, const ImageLayout& layout, int16_t* plane) {
    worker->kernels = &KernelSetFor(level);
    worker->settings = settings;
    worker->region = region;
    worker->plane = plane;
    worker->layout = layout;
    worker->block = AllocateLargeBuffer(WorkspaceBlockBytes());
    worker->ready = worker->block != nullptr;
    if (worker->ready) worker->workspace = WorkspaceInBlock(worker->block);
    if (worker->ready && adaptive) {
        worker->adaptiveBlock = AllocateLargeBuffer(AdaptivePlanesBytes(layout.pixels()));
        worker->ready = worker->adaptiveBlock != nullptr;
        if (worker->ready) {
            worker->adaptivePlanes = AdaptivePlanesInBlock(worker->adaptiveBlock, layout.pixels());
        }
    }
}

// Needed even when ready is false: the workspace block may exist after the adaptive allocation
// failed. The pointers are nulled so a second call passes only null.
void TearDownWorker(Worker* worker) {
    FreeLargeBuffer(worker->block);
    FreeLargeBuffer(worker->adaptiveBlock);
    worker->block = nullptr;
    worker->adaptiveBlock = nullptr;
    worker->ready = false;
}

// Returns true also for frames left alone, by range display or a closed key-frame gate. Such
// frames keep the image as copied, or inverted.
bool FilterFrame(Worker& worker, const FrameJob& job, int16_t* image, std::string* error) {
    const ImageLayout& layout = worker.layout;
    const FilterSettings& settings = worker.settings;
    const LumaView current{image, layout.stride, 1};
    // A frame left unfiltered took nothing of the temporal pass's change.
    const auto tookNothing = [&] {
        // Only the adaptive mode has a taken plane; zeroing it keeps the previous frame's
        // decisions from showing for this one.
        if (worker.adaptiveBlock != nullptr) {
            std::fill_n(worker.adaptivePlanes.taken, layout.pixels(), uint8_t{0});
        }
        return true;
    };
    if (settings.showRange) {
        InvertLumaRegion(current, worker.region);
        return tookNothing();
    }
    // binary_search needs keyFrames sorted ascending; with a null list no frame counts as a key
    // frame.
    const auto isKeyFrame = [&](int64_t frame) {
        return job.keyFrames != nullptr &&
               std::binary_search(job.keyFrames->begin(), job.keyFrames->end(), frame);
    };
    if (!KeyFrameGateOpen(job.frameNumber, settings.keyframeWindow, isKeyFrame)) {
        return tookNothing();
    }
    // Outside the clip a frame stands in for its missing neighbour; in a one-frame clip the
    // frame compared with itself leaves nothing to change.
    const int16_t* previous = job.previous != nullptr ? job.previous : job.self;
    const int16_t* next = job.next != nullptr ? job.next : job.self;
    ChooseNeighbours(job.frameNumber, job.frameCount, previous, next);
    const LumaFrame frame{current, ConstLumaView{previous, layout.stride, 1},
                          ConstLumaView{next, layout.stride, 1}, layout.stride, layout.rows};
    // The mode follows whether the adaptive block exists, that is, whether SetUpWorker was asked
    // for it and got its memory.
    if (worker.adaptiveBlock != nullptr) {
        // image is a copy of job.self, which stays as it is: the mode reads the input there.
        const ConstLumaView input{job.self, layout.stride, 1};
        if (FilterLumaAdaptive(settings, frame, worker.region, *worker.kernels, worker.workspace,
                               worker.adaptivePlanes, &input)) {
            return true;
        }
    } else if (FilterLuma(settings, frame, worker.region, *worker.kernels, worker.workspace)) {
        return true;
    }
    *error = "frame " + std::to_string(job.frameNumber) + ": the filter refused the frame";
    return false;
}

void LumaPlaneToImage(const AVFrame* frame, const LumaTables& tables, const ImageLayout& layout,
                      int16_t* image, int16_t* copy) {
    // Above 8 bits each sample takes two bytes, so a 10-bit plane is read as uint16_t.
    if (tables.scale.bits > 8) {
        LumaRowsToImage<uint16_t>(frame, tables, layout, image, copy);
    } else {
        LumaRowsToImage<uint8_t>(frame, tables, layout, image, copy);
    }
}

void ImageToLumaPlane(const int16_t* image, const LumaTables& tables, const ImageLayout& layout,
                      AVFrame* frame) {
    if (tables.scale.bits > 8) {
        ImageRowsToLuma<uint16_t>(image, tables, layout, frame);
    } else {
        ImageRowsToLuma<uint8_t>(image, tables, layout, frame);
    }
}

void CopyChromaPlanes(const AVFrame* from, AVFrame* to, const PlanarLayout& planar) {
    if (planar.gray) return;
    const int bytesPerSample = planar.bits > 8 ? 2 : 1;
    // -((-w) >> s) rounds up: width 719 with shift 1 gives -(-719 >> 1) = 360 chroma samples,
    // covering the odd last column.
    const int chromaWidth = -((-from->width) >> planar.chromaShiftX);
    const int chromaHeight = -((-from->height) >> planar.chromaShiftY);
    for (int plane = 1; plane <= 2; ++plane) {
        av_image_copy_plane(to->data[plane], to->linesize[plane], from->data[plane],
                            from->linesize[plane], chromaWidth * bytesPerSample, chromaHeight);
    }
}

void InvertChromaInRegion(AVFrame* frame, const PlanarLayout& planar, const ProcessRegion& region) {
    // Gray frames have no chroma planes, so there is nothing to mirror.
    if (planar.gray) return;
    for (int plane = 1; plane <= 2; ++plane) {
        if (planar.bits > 8) {
            InvertChromaPlane<uint16_t>(frame->data[plane], frame->linesize[plane], planar.bits,
                                        planar.chromaShiftX, planar.chromaShiftY, region);
        } else {
            InvertChromaPlane<uint8_t>(frame->data[plane], frame->linesize[plane], planar.bits,
                                       planar.chromaShiftX, planar.chromaShiftY, region);
        }
    }
}

}  // namespace venthra
