#include "host/frame_entry.h"

#include "core/filter_luma.h"
#include "core/frame_rules.h"
#include "core/settings.h"
#include "cpu/kernel_sets.h"

namespace venthra {
namespace {

constexpr int32_t kCachedFrames = 3;

// Range display mirrors the colour differences about zero along with the luma.
void InvertChromaRegion(const FrameProcInfo* info, const ProcessRegion& region) {
    for (int32_t y = region.top; y <= region.bottom; ++y) {
        YcPixel* row = info->pixels + static_cast<intptr_t>(y) * info->stride;
        for (int32_t x = region.left; x <= region.right; ++x) {
            YcPixel& p = row[x];
            p.chroma1 = static_cast<int16_t>(0u - static_cast<uint16_t>(p.chroma1));
            p.chroma2 = static_cast<int16_t>(0u - static_cast<uint16_t>(p.chroma2));
        }
    }
}

}  // namespace

// The luma words of the host's luma, chroma, chroma records, as the passes see them.
LumaFrame LumaFrameOf(const FrameProcInfo* info, const YcPixel* previous, const YcPixel* next) {
    const ptrdiff_t rowStep = static_cast<ptrdiff_t>(info->stride) * 3;
    const auto lumaOf = [](const YcPixel* image) { return image ? &image->luma : nullptr; };
    return LumaFrame{LumaView{&info->pixels->luma, rowStep, 3},
                     ConstLumaView{lumaOf(previous), rowStep, 3},
                     ConstLumaView{lumaOf(next), rowStep, 3}, info->width, info->height};
}

int32_t ProcessFrame(WorkingBuffers& workspace, FilterInstance* instance, FrameProcInfo* info) {
    const int32_t width = info->width;
    const int32_t height = info->height;
    const FilterSettings settings =
        SettingsFromValues(instance->trackValues, instance->checkValues);

    const ProcessRegion region = ResolveProcessRegion(settings, width, height);
    if (height > kMaxFrameHeight || width > kMaxFrameWidth) return 0;

    // A host that hands over no picture, or buffers smaller than the padded frame, gets its
    // frame back untouched rather than reads and writes past its buffers.
    const int32_t paddedWidth = PaddedWidth(width);
    const int32_t paddedHeight = PaddedHeight(height);
    if (width <= 0 || height <= 0 || info->pixels == nullptr || info->stride < paddedWidth ||
        info->maxHeight < paddedHeight || !workspace.ready) {
        return 1;
    }

    // While the call runs the record tells the size of the images the filter works on, the
    // padded one, also to the host's services; every return from here on restores it.
    info->width = paddedWidth;
    info->height = paddedHeight;
    auto finish = [&]() {
        info->width = width;
        info->height = height;
        return 1;
    };

    if (settings.showRange) {
        InvertLumaRegion(LumaFrameOf(info, nullptr, nullptr).current, region);
        InvertChromaRegion(info, region);
        return finish();
    }

    HostServices* services = instance->services;
    FrameStatus status{};
    const bool gateOpen =
        KeyFrameGateOpen(info->frameNumber, settings.keyframeWindow, [&](int64_t frame) {
            return services->getFrameStatus(info->editHandle, static_cast<int32_t>(frame),
                                            &status) == 1 &&
                   (status.editFlags & kKeyFrameMark) != 0;
        });
    if (!gateOpen) return finish();

    if (services->setFilteringCacheSize(instance, info->stride, info->maxHeight, kCachedFrames,
                                        0) != 1) {
        return finish();
    }

    // The numbers asked for wrap at the ends of the 32-bit range, where the answer is
    // discarded anyway (no frame comes before a negative one, none after the largest).
    const auto neighbour = [&](int32_t step) {
        return static_cast<int32_t>(static_cast<uint32_t>(info->frameNumber) +
                                    static_cast<uint32_t>(step));
    };
    const YcPixel* previous =
        services->getFilteringCacheFrame(instance, info->editHandle, neighbour(-1));
    const YcPixel* next =
        services->getFilteringCacheFrame(instance, info->editHandle, neighbour(1));
    ChooseNeighbours(info->frameNumber, info->frameCount, previous, next);
    // A neighbour the cache could not supply is replaced by the other one; with neither there
    // is nothing to compare against.
    if (previous == nullptr) previous = next;
    if (next == nullptr) next = previous;
    if (previous == nullptr) return finish();

    FilterLuma(settings, LumaFrameOf(info, previous, next), region, KernelSetFor(workspace.level),
               SpansOf(workspace));
    return finish();
}

}  // namespace venthra
