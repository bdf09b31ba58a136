#include "passes/passes.h"

namespace venthra {

void RemoveLineDots(Workspace&, uint8_t, ProcessorLevel, const FrameProcInfo*, const YcPixel*,
                    const YcPixel*, int16_t, int16_t, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace venthra
