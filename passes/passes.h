// The dot-removal passes. Each changes the luma of the current image in place, inside the
// region, and reads the previous and next images only.
#pragma once

#include <cstdint>

#include "cpu/processor_level.h"
#include "host/records.h"
#include "host/workspace.h"

namespace venthra {

inline constexpr uint8_t kAlongRows = 1;
inline constexpr uint8_t kAlongColumns = 0;

// info->width and info->height are the padded size while the passes run.
void RemoveTemporalDots(Workspace& workspace, ProcessorLevel level, const FrameProcInfo* info,
                        const YcPixel* previous, const YcPixel* next, int32_t top, int32_t bottom,
                        int32_t left, int32_t right);

void RemoveLineDots(Workspace& workspace, uint8_t direction, ProcessorLevel level,
                    const FrameProcInfo* info, const YcPixel* previous, const YcPixel* next,
                    int16_t spatialThreshold, int16_t temporalThreshold, int32_t top,
                    int32_t bottom, int32_t left, int32_t right);

}  // namespace venthra
