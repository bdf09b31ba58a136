// The editor's per-frame entry: its records and services around the core. It reads the sliders
// and check boxes, refuses frames the editor's buffers were never meant for, reports the padded
// size in the host's record while the passes run, and asks the host for the key-frame marks and
// the neighbouring frames.
#pragma once

#include <cstdint>

#include "frame/luma_view.h"
#include "host/records.h"
#include "host/working_buffers.h"

namespace venthra {

// The largest frame the editor hands the filter; its workspace is sized for these.
inline constexpr int32_t kMaxFrameWidth = 1008;
inline constexpr int32_t kMaxFrameHeight = 480;

// The passes' view of the host's images; info->width and info->height must already be padded.
// A null neighbour gives a view with a null start, for callers that touch only the current
// image.
LumaFrame LumaFrameOf(const FrameProcInfo* info, const YcPixel* previous, const YcPixel* next);

// Returns 0 for a frame larger than 1008 x 480 (record and image untouched), 1 otherwise.
int32_t ProcessFrame(WorkingBuffers& workspace, FilterInstance* instance, FrameProcInfo* info);

}  // namespace venthra
