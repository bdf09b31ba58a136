#include "venthra/filter_host.h"

#include <algorithm>
#include <cstring>

namespace venthra {
namespace {

FrameJob* JobOf(void* editHandle) {
    return static_cast<FrameJob*>(editHandle);
}

int32_t VENTHRA_CDECL GetFrameStatus(void* editHandle, int32_t frameNumber, FrameStatus* status) {
    const FrameJob* job = JobOf(editHandle);
    if (job == nullptr || status == nullptr || frameNumber < 0 || frameNumber >= job->frameCount) {
        return 0;
    }
    *status = FrameStatus{};
    if (std::binary_search(job->keyFrames->begin(), job->keyFrames->end(),
                           static_cast<int64_t>(frameNumber))) {
        status->editFlags = kKeyFrameMark;
    }
    return 1;
}

// Every image is allocated at the padded size before any frame runs.
int32_t VENTHRA_CDECL SetFilteringCacheSize(FilterInstance*, int32_t, int32_t, int32_t, int32_t) {
    return 1;
}

// Frames outside the clip (-1 before the first, frameCount after the last) are answered with
// the frame itself: the entry replaces them by the real neighbour, and in a one-frame clip the
// frame compared with itself leaves nothing to change.
YcPixel* VENTHRA_CDECL GetFilteringCacheFrame(FilterInstance*, void* editHandle,
                                              int32_t frameNumber) {
    const FrameJob* job = JobOf(editHandle);
    if (job == nullptr) return nullptr;
    const YcPixel* image = nullptr;
    if (frameNumber == job->frameNumber - 1 && job->previous != nullptr) {
        image = job->previous;
    } else if (frameNumber == job->frameNumber + 1 && job->next != nullptr) {
        image = job->next;
    } else if (frameNumber == job->frameNumber || frameNumber < 0 ||
               frameNumber >= job->frameCount) {
        image = job->self;
    }
    // The entry only reads these images; the record's type is not const.
    return const_cast<YcPixel*>(image);
}

template <typename Sample>
void LumaRowsToImage(const AVFrame* frame, const LumaTables& tables, const ImageLayout& layout,
                     YcPixel* image) {
    const int16_t* toLuma = tables.toLuma.data();
    const int32_t mask = static_cast<int32_t>(tables.toLuma.size()) - 1;
    for (int32_t y = 0; y < layout.height; ++y) {
        const auto* source = reinterpret_cast<const Sample*>(
            frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0]);
        YcPixel* row = image + static_cast<size_t>(y) * layout.stride;
        for (int32_t x = 0; x < layout.width; ++x) {
            row[x] = YcPixel{toLuma[source[x] & mask], 0, 0};
        }
        std::fill(row + layout.width, row + layout.stride, row[layout.width - 1]);
    }
    for (int32_t y = layout.height; y < layout.rows; ++y) {
        std::copy_n(image + static_cast<size_t>(layout.height - 1) * layout.stride, layout.stride,
                    image + static_cast<size_t>(y) * layout.stride);
    }
}

template <typename Sample>
void ImageRowsToLuma(const YcPixel* image, const LumaTables& tables, const ImageLayout& layout,
                     AVFrame* frame) {
    const uint16_t* toCode = tables.toCode.data();
    for (int32_t y = 0; y < layout.height; ++y) {
        auto* target = reinterpret_cast<Sample*>(frame->data[0] +
                                                 static_cast<ptrdiff_t>(y) * frame->linesize[0]);
        const YcPixel* row = image + static_cast<size_t>(y) * layout.stride;
        for (int32_t x = 0; x < layout.width; ++x) {
            target[x] = static_cast<Sample>(toCode[static_cast<uint16_t>(row[x].luma)]);
        }
    }
}

template <typename Sample>
void InvertChromaPlane(uint8_t* data, int linesize, int bits, int shiftX, int shiftY,
                       const ProcessRegion& region) {
    // Chroma sample (cx, cy) covers luma from (cx << shiftX, cy << shiftY); it is in the
    // region when that top-left luma position is.
    const int32_t firstRow = ((region.top + (1 << shiftY) - 1) >> shiftY);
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
    return ImageLayout{width, height, (width + 15) & ~15, (height + 1) & ~1};
}

HostServices MakeHostServices() {
    HostServices services{};
    services.getFrameStatus = GetFrameStatus;
    services.setFilteringCacheSize = SetFilteringCacheSize;
    services.getFilteringCacheFrame = GetFilteringCacheFrame;
    return services;
}

void SetUpWorker(Worker* worker, const std::array<int32_t, kTrackCount>& tracks,
                 const std::array<int32_t, kCheckCount>& checks, ProcessorLevel level,
                 const ImageLayout& layout) {
    CreateWorkspace(&worker->workspace, level);
    worker->services = MakeHostServices();
    worker->tracks = tracks;
    worker->checks = checks;
    worker->instance = FilterInstance{};
    worker->instance.trackValues = worker->tracks.data();
    worker->instance.checkValues = worker->checks.data();
    worker->instance.services = &worker->services;
    worker->layout = layout;
    worker->current.assign(layout.pixels(), YcPixel{});
}

void TearDownWorker(Worker* worker) {
    DestroyWorkspace(&worker->workspace);
}

int32_t FilterFrame(Worker& worker, FrameJob& job) {
    std::copy_n(job.self, worker.layout.pixels(), worker.current.data());
    FrameProcInfo& info = worker.info;
    info = FrameProcInfo{};
    info.pixels = worker.current.data();
    info.width = worker.layout.width;
    info.height = worker.layout.height;
    info.stride = worker.layout.stride;
    info.maxHeight = worker.layout.rows;
    info.frameNumber = job.frameNumber;
    info.frameCount = job.frameCount;
    info.editHandle = &job;
    return ProcessFrame(worker.workspace, &worker.instance, &info);
}

void LumaPlaneToImage(const AVFrame* frame, const LumaTables& tables, const ImageLayout& layout,
                      YcPixel* image) {
    if (tables.scale.bits > 8) {
        LumaRowsToImage<uint16_t>(frame, tables, layout, image);
    } else {
        LumaRowsToImage<uint8_t>(frame, tables, layout, image);
    }
}

void ImageToLumaPlane(const YcPixel* image, const LumaTables& tables, const ImageLayout& layout,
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
    const int chromaWidth = -((-from->width) >> planar.chromaShiftX);
    const int chromaHeight = -((-from->height) >> planar.chromaShiftY);
    for (int plane = 1; plane <= 2; ++plane) {
        av_image_copy_plane(to->data[plane], to->linesize[plane], from->data[plane],
                            from->linesize[plane], chromaWidth * bytesPerSample, chromaHeight);
    }
}

void InvertChromaInRegion(AVFrame* frame, const PlanarLayout& planar, const ProcessRegion& region) {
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
