#include "passes/passes.h"

namespace venthra {

void RemoveTemporalDots(Workspace&, ProcessorLevel, const FrameProcInfo*, const YcPixel*,
                        const YcPixel*, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace venthra
