// The dot-removal passes. Each changes the luma of the current image in place, inside the
// region, and reads the previous and next images only.
#pragma once

#include <cstdint>

#include "frame/luma_view.h"
#include "frame/workspace.h"
#include "kernels/kernel_set.h"

namespace venthra {

enum LineDirection : uint8_t {
    kAlongColumns = 0,
    kAlongRows = 1,
};

// The suppression's three thresholds, in the order the kernels take them.
struct DotThresholds {
    float first;
    float second;
    float third;
};

struct LineThresholds {
    int16_t spatial;   // a pixel must differ from a neighbour across the line by more
    int16_t temporal;  // ... and from both neighbouring frames by more
    DotThresholds dot;
};

// Where kernels.batch is set and the frame is tall enough, the transforms run on batches of
// rows and of columns (the same bytes); the workspace's planes then need the frame's rows only,
// as the per-line pass does.
//
// With `input`, the temporal pass reads the current frame there instead (a view of the same
// size, in other memory) and writes frame.current whole, row by row as it goes: the input's
// rows with the region's pixels rebuilt, what it would leave in a copy of the input, without
// the copy.
void RemoveTemporalDots(const LumaFrame& frame, const ProcessRegion& region,
                        const KernelSet& kernels, const Workspace& workspace,
                        const ConstLumaView* input = nullptr);

void RemoveLineDots(LineDirection direction, const LumaFrame& frame, const ProcessRegion& region,
                    const LineThresholds& thresholds, const KernelSet& kernels,
                    const Workspace& workspace);

}  // namespace venthra
