// The filter's one entry for every host: the enabled passes over the luma of one frame. The
// host has already decided that this frame is filtered (range display, key-frame gate) and
// found its neighbours; the core knows nothing of where the images come from.
#pragma once

#include "core/settings.h"
#include "frame/luma_view.h"
#include "frame/workspace.h"
#include "kernels/kernel_set.h"

namespace venthra {

// Runs the temporal pass, the line pass along rows and the line pass along columns, each only
// when its check is on and in that order: each pass changes frame.current in place, so each
// sees what the one before left. frame.width and frame.height are the padded size, and the
// views must reach that far. Returns false, with nothing changed, when the padded frame does
// not fit the workspace's lines and planes (FitsWorkspace).
bool FilterLuma(const FilterSettings& settings, const LumaFrame& frame, const ProcessRegion& region,
                const KernelSet& kernels, const Workspace& workspace);

}  // namespace venthra
