#include "core/adaptive_filter.h"

#include <algorithm>

#include "core/filter_luma.h"
#include "core/frame_rules.h"

namespace venthra {

bool FilterLumaAdaptive(const FilterSettings& settings, const LumaFrame& frame,
                        const ProcessRegion& region, const KernelSet& kernels,
                        const Workspace& workspace, const AdaptivePlanes& planes,
                        const ConstLumaView* input) {
    if (!FitsWorkspace(frame.width, frame.height) ||
        static_cast<size_t>(frame.width) * frame.height > planes.samples) {
        return false;
    }
    const int32_t width = frame.width;
    const auto copyRows = [&](const auto& view, int16_t* plane) {
        for (int32_t y = 0; y < frame.height; ++y) {
            int16_t* row = plane + static_cast<size_t>(y) * width;
            if (view.sampleStep == 1) {
                std::copy_n(&view.at(0, y), width, row);
            } else {
                for (int32_t x = 0; x < width; ++x) row[x] = view.at(x, y);
            }
        }
    };
    ConstLumaView unchanged{planes.input, width, 1};
    if (input != nullptr) {
        unchanged = *input;
    } else {
        copyRows(frame.current, planes.input);
    }
    copyRows(unchanged, planes.lineOutput);
    FilterSettings lineSettings = settings;
    lineSettings.removeTemporal = false;
    const LumaFrame lineFrame{LumaView{planes.lineOutput, width, 1}, frame.previous, frame.next,
                              width, frame.height};
    FilterLuma(lineSettings, lineFrame, region, kernels, workspace);
    FilterSettings temporalSettings = settings;
    temporalSettings.removeTemporal = true;
    FilterLuma(temporalSettings, frame, region, kernels, workspace);

    const AdaptiveSources sources{
        frame.previous,
        unchanged,
        frame.next,
        ConstLumaView{planes.lineOutput, width, 1},
        ConstLumaView{frame.current.luma, frame.current.rowStep, frame.current.sampleStep},
        width,
        frame.height};
    const Composition composition{region, frame.current};
    DecideTaken(sources, planes, *kernels.decision, &composition);
    return true;
}

}  // namespace venthra
