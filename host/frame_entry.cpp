#include "host/frame_entry.h"

#include "cpu/kernel_sets.h"
#include "host/settings.h"
#include "passes/passes.h"

namespace venthra {
namespace {

constexpr int32_t kCachedFrames = 3;

int32_t ClampToFrame(int32_t value, int32_t extent) {
    if (value >= extent) value = extent - 1;
    return value < 0 ? 0 : value;
}

bool IsOn(const int32_t* checkValues, int32_t index) {
    return checkValues[index] == 1;
}

void InvertRegion(const FrameProcInfo* info, const ProcessRegion& region) {
    for (int32_t y = region.top; y <= region.bottom; ++y) {
        YcPixel* row = info->pixels + static_cast<intptr_t>(y) * info->stride;
        for (int32_t x = region.left; x <= region.right; ++x) {
            YcPixel& p = row[x];
            p.luma = static_cast<int16_t>(4095u - static_cast<uint16_t>(p.luma));
            p.chroma1 = static_cast<int16_t>(0u - static_cast<uint16_t>(p.chroma1));
            p.chroma2 = static_cast<int16_t>(0u - static_cast<uint16_t>(p.chroma2));
        }
    }
}

// The gate is open when one of the newest `window` frames, this one included, carries the
// key-frame mark. Frames before the first count toward the window but are never asked about.
bool KeyFrameGateOpen(FilterInstance* instance, const FrameProcInfo* info, int32_t window) {
    if (window <= 0) return true;
    FrameStatus status{};
    for (int64_t i = 0; i < window; ++i) {
        const int64_t frame = static_cast<int64_t>(info->frameNumber) - i;
        if (frame < 0) break;  // every later frame is before the first as well
        if (instance->services->getFrameStatus(info->editHandle, static_cast<int32_t>(frame),
                                               &status) == 1 &&
            (status.editFlags & kKeyFrameMark) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The luma words of the host's luma, chroma, chroma records, as the passes see them.
LumaFrame LumaFrameOf(const FrameProcInfo* info, const YcPixel* previous, const YcPixel* next) {
    const ptrdiff_t rowStep = static_cast<ptrdiff_t>(info->stride) * 3;
    return LumaFrame{LumaView{&info->pixels->luma, rowStep, 3},
                     ConstLumaView{&previous->luma, rowStep, 3},
                     ConstLumaView{&next->luma, rowStep, 3}, info->width, info->height};
}

ProcessRegion ResolveProcessRegion(const int32_t* trackValues, int32_t width, int32_t height) {
    // A frame without rows or columns has no region; its last row or column would not even be
    // representable for the most negative sizes.
    if (width <= 0 || height <= 0) return ProcessRegion{0, -1, 0, -1};
    ProcessRegion region{ClampToFrame(trackValues[track::rangeTop], height),
                         ClampToFrame(trackValues[track::rangeBottom], height),
                         ClampToFrame(trackValues[track::rangeLeft], width),
                         ClampToFrame(trackValues[track::rangeRight], width)};
    if (!(region.top < region.bottom) || !(region.left < region.right)) {
        region = ProcessRegion{0, height - 1, 0, width - 1};
    }
    return region;
}

int32_t PaddedWidth(int32_t width) {
    return (width % 16 == 0) ? width : (width & 0x3F0) + 16;
}

int32_t PaddedHeight(int32_t height) {
    return (height % 2 == 0) ? height : height + 1;
}

DotThresholds ComputeDotThresholds(int32_t dotThreshold) {
    // The scale is carried in double and each threshold rounded once to single precision;
    // for every slider value the products are exact multiples of 0.1f, so this reproduces
    // 34, 25 and 60 times (t + 5).
    const double scale = (static_cast<double>(dotThreshold) + 5.0) * static_cast<double>(0.1f);
    return DotThresholds{static_cast<float>(scale * 340.0), static_cast<float>(scale * 250.0),
                         static_cast<float>(scale * 600.0)};
}

int32_t ProcessFrame(WorkingBuffers& workspace, FilterInstance* instance, FrameProcInfo* info) {
    const int32_t width = info->width;
    const int32_t height = info->height;
    const int32_t* tracks = instance->trackValues;
    const int32_t* checks = instance->checkValues;

    const ProcessRegion region = ResolveProcessRegion(tracks, width, height);
    if (height > kMaxFrameHeight || width > kMaxFrameWidth) return 0;

    // A host that hands over no picture, or buffers smaller than the padded frame, gets its
    // frame back untouched rather than reads and writes past its buffers.
    const int32_t paddedWidth = PaddedWidth(width);
    const int32_t paddedHeight = PaddedHeight(height);
    if (width <= 0 || height <= 0 || info->pixels == nullptr || info->stride < paddedWidth ||
        info->maxHeight < paddedHeight || !workspace.ready) {
        return 1;
    }

    info->width = paddedWidth;
    info->height = paddedHeight;
    auto finish = [&]() {
        info->width = width;
        info->height = height;
        return 1;
    };

    if (IsOn(checks, check::showRange)) {
        InvertRegion(info, region);
        return finish();
    }

    workspace.thresholds = ComputeDotThresholds(tracks[track::dotThreshold]);

    if (!KeyFrameGateOpen(instance, info, tracks[track::keyframeWindow])) return finish();

    HostServices* services = instance->services;
    if (services->setFilteringCacheSize(instance, info->stride, info->maxHeight, kCachedFrames,
                                        0) != 1) {
        return finish();
    }

    // Frame numbers are compared in 64 bits; the numbers asked for wrap at the ends of the
    // 32-bit range, where the answer is discarded anyway (no frame comes before a negative one,
    // none after the largest).
    const int64_t frame = info->frameNumber;
    const auto neighbour = [&](int32_t step) {
        return static_cast<int32_t>(static_cast<uint32_t>(info->frameNumber) +
                                    static_cast<uint32_t>(step));
    };
    const YcPixel* previous =
        services->getFilteringCacheFrame(instance, info->editHandle, neighbour(-1));
    const YcPixel* next =
        services->getFilteringCacheFrame(instance, info->editHandle, neighbour(1));
    if (frame - 1 < 0) {
        previous = next;
    } else if (frame + 1 >= info->frameCount) {
        next = previous;
    }
    // A neighbour the cache could not supply is replaced by the other one; with neither there
    // is nothing to compare against.
    if (previous == nullptr) previous = next;
    if (next == nullptr) next = previous;
    if (previous == nullptr) return finish();

    const LumaFrame lumaFrame = LumaFrameOf(info, previous, next);
    const KernelSet& kernels = KernelSetFor(workspace.level);
    const Workspace spans = SpansOf(workspace);
    const LineThresholds thresholds{static_cast<int16_t>(tracks[track::spatialThreshold]),
                                    static_cast<int16_t>(tracks[track::temporalThreshold]),
                                    workspace.thresholds};
    if (IsOn(checks, check::removeTemporal)) {
        RemoveTemporalDots(lumaFrame, region, kernels, spans);
    }
    if (IsOn(checks, check::removeHorizontal)) {
        RemoveLineDots(kAlongRows, lumaFrame, region, thresholds, kernels, spans);
    }
    if (IsOn(checks, check::removeVertical)) {
        RemoveLineDots(kAlongColumns, lumaFrame, region, thresholds, kernels, spans);
    }
    return finish();
}

}  // namespace venthra
