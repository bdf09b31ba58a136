#include "core/frame_rules.h"

#include "frame/workspace.h"

namespace venthra {
namespace {

int32_t ClampToFrame(int32_t value, int32_t extent) {
    if (value >= extent) value = extent - 1;
    return value < 0 ? 0 : value;
}

}  // namespace

int32_t PaddedWidth(int32_t width) {
    if (width % 16 == 0) return width;
    // In 64 bits: a host may ask about any int32 before it checks the size.
    return static_cast<int32_t>((static_cast<int64_t>(width) + 15) & ~int64_t{15});
}

int32_t PaddedHeight(int32_t height) {
    return (height % 2 == 0) ? height : static_cast<int32_t>(static_cast<int64_t>(height) + 1);
}

bool FitsWorkspace(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kLineLength && height <= kPlaneRows;
}

ProcessRegion ResolveProcessRegion(const FilterSettings& settings, int32_t width, int32_t height) {
    // A frame without rows or columns has no region; its last row or column would not even be
    // representable for the most negative sizes.
    if (width <= 0 || height <= 0) return ProcessRegion{0, -1, 0, -1};
    ProcessRegion region{
        ClampToFrame(settings.rangeTop, height), ClampToFrame(settings.rangeBottom, height),
        ClampToFrame(settings.rangeLeft, width), ClampToFrame(settings.rangeRight, width)};
    if (!(region.top < region.bottom) || !(region.left < region.right)) {
        region = ProcessRegion{0, height - 1, 0, width - 1};
    }
    return region;
}

DotThresholds ComputeDotThresholds(int32_t dotThreshold) {
    // The scale is carried in double and each threshold rounded once to single precision;
    // for every slider value the products are exact multiples of 0.1f, so this reproduces
    // 34, 25 and 60 times (t + 5).
    const double scale = (static_cast<double>(dotThreshold) + 5.0) * static_cast<double>(0.1f);
    return DotThresholds{static_cast<float>(scale * 340.0), static_cast<float>(scale * 250.0),
                         static_cast<float>(scale * 600.0)};
}

LineThresholds LineThresholdsFor(const FilterSettings& settings) {
    return LineThresholds{static_cast<int16_t>(settings.spatialThreshold),
                          static_cast<int16_t>(settings.temporalThreshold),
                          ComputeDotThresholds(settings.dotThreshold)};
}

void InvertLumaRegion(const LumaView& view, const ProcessRegion& region) {
    for (int32_t y = region.top; y <= region.bottom; ++y) {
        for (int32_t x = region.left; x <= region.right; ++x) {
            int16_t& luma = view.at(x, y);
            luma = static_cast<int16_t>(4095u - static_cast<uint16_t>(luma));
        }
    }
}

}  // namespace venthra
