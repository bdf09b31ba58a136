/*
 * Runs the adaptive mode over one frame. The line passes run in place in frame.current. The
 * temporal pass and the same line passes then run into planes.temporalOutput. DecideTaken then
 * fills planes.taken and writes the per-pixel composition of the two results back into
 * frame.current. The input is read throughout from a view that stays unchanged: either the
 * caller's view or a copy in planes.input made before anything is rewritten.
 */
#include "core/adaptive_filter.h"

#include "core/frame_rules.h"
#include "passes/passes.h"

namespace venthra {

bool FilterLumaAdaptive(const FilterSettings& settings, const LumaFrame& frame,
                        const ProcessRegion& region, const KernelSet& kernels,
                        const Workspace& workspace, const AdaptivePlanes& planes,
                        const ConstLumaView* input) {
    // Checked before anything is written. The product is taken in size_t, so a large frame cannot
    // overflow int32 before the comparison.
    if (!FitsWorkspace(frame.width, frame.height) ||
        static_cast<size_t>(frame.width) * frame.height > planes.samples) {
        return false;
    }
    const int32_t width = frame.width;
    // The line passes go in place, in frame.current; the temporal pass reads the input from
    // where it stays unchanged and writes its result into planes.temporalOutput, where the line
    // passes follow it. The composition then goes into frame.current.
    ConstLumaView unchanged{planes.input, width, 1};
    if (input != nullptr) {
        unchanged = *input;
    } else {
        // Copied before the first line pass rewrites frame.current; the copy is contiguous, one
        // row of width samples after another.
        const LumaView copy{planes.input, width, 1};
        for (int32_t y = 0; y < frame.height; ++y) {
            CopyLumaRow(
                ConstLumaView{frame.current.luma, frame.current.rowStep, frame.current.sampleStep},
                copy, y, width);
        }
    }
    const LineThresholds thresholds = LineThresholdsFor(settings);
    const auto lineDots = [&](const LumaFrame& target) {
        if (settings.removeHorizontal) {
            RemoveLineDots(kAlongRows, target, region, thresholds, kernels, workspace);
        }
        if (settings.removeVertical) {
            RemoveLineDots(kAlongColumns, target, region, thresholds, kernels, workspace);
        }
    };
    lineDots(frame);
    const LumaView temporalOutput{planes.temporalOutput, width, 1};
    const LumaFrame temporalFrame{temporalOutput, frame.previous, frame.next, width, frame.height};
    // frame.current already holds the line output here, so the temporal pass is handed the
    // unchanged input to read.
    RemoveTemporalDots(temporalFrame, region, kernels, workspace, &unchanged);
    lineDots(temporalFrame);

    const AdaptiveSources sources{
        frame.previous,
        unchanged,
        frame.next,
        ConstLumaView{frame.current.luma, frame.current.rowStep, frame.current.sampleStep},
        ConstLumaView{planes.temporalOutput, width, 1},
        width,
        frame.height};
    const Composition composition{region, frame.current};
    DecideTaken(sources, planes, *kernels.decision, &composition);
    return true;
}

}  // namespace venthra
