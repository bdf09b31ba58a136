/*
 * Runs the enabled passes over one frame in place, after checking that its padded size fits the
 * workspace.
 */
#include "core/filter_luma.h"

#include "core/frame_rules.h"
#include "passes/passes.h"

namespace venthra {

bool FilterLuma(const FilterSettings& settings, const LumaFrame& frame, const ProcessRegion& region,
                const KernelSet& kernels, const Workspace& workspace) {
    // Zero or negative sizes, and sizes beyond the workspace's line length or plane rows, return
    // before any pass runs, leaving frame.current untouched.
    if (!FitsWorkspace(frame.width, frame.height)) return false;
    const LineThresholds thresholds = LineThresholdsFor(settings);
    if (settings.removeTemporal) RemoveTemporalDots(frame, region, kernels, workspace);
    if (settings.removeHorizontal) {
        RemoveLineDots(kAlongRows, frame, region, thresholds, kernels, workspace);
    }
    if (settings.removeVertical) {
        RemoveLineDots(kAlongColumns, frame, region, thresholds, kernels, workspace);
    }
    return true;
}

}  // namespace venthra
