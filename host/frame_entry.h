// The per-frame entry: turns the host's slider and check values into a region and thresholds,
// refuses oversized frames, reports the padded size to the passes and runs them in order.
#pragma once

#include <cstdint>

#include "frame/luma_view.h"
#include "host/records.h"
#include "host/workspace.h"

namespace venthra {

inline constexpr int32_t kMaxFrameWidth = 1008;
inline constexpr int32_t kMaxFrameHeight = 480;

// Steps 1 to 3 of the entry: the region from the range sliders, clamped into a W x H frame,
// falling back to the whole frame when either direction is empty or a single line.
ProcessRegion ResolveProcessRegion(const int32_t* trackValues, int32_t width, int32_t height);

int32_t PaddedWidth(int32_t width);
int32_t PaddedHeight(int32_t height);

DotThresholds ComputeDotThresholds(int32_t dotThreshold);

// The passes' view of the host's images; info->width and info->height must already be padded.
LumaFrame LumaFrameOf(const FrameProcInfo* info, const YcPixel* previous, const YcPixel* next);

// Returns 0 for a frame larger than 1008 x 480 (record and image untouched), 1 otherwise.
int32_t ProcessFrame(WorkingBuffers& workspace, FilterInstance* instance, FrameProcInfo* info);

}  // namespace venthra
