// How long a line's transforms need to be. The passes transform each line as 1024 samples on a
// circle, the line's own samples followed by zeros. Every step reads only a few samples either
// side of each output (all the steps of a pass together reach well under 32 samples each way),
// so where at least 64 zeros follow the line, the outputs at the line's samples, and every
// value they depend on, come out the same on any shorter circle that still leaves 64 zeros:
// values next to the line's end and next to the wrap are made from the same inputs as on the
// full circle, and values deep in the zeros are +0 on both. The length stays a multiple of 32,
// so every kernel accepts it and the outputs a kernel forms differently near the end of a line
// are the same outputs counted from the end.
#pragma once

#include <cstdint>

#include "frame/workspace.h"

namespace venthra {

inline int32_t TransformLength(int32_t samples) {
    const int32_t length = (samples + 64 + 31) & ~31;
    return length < kLineLength ? length : kLineLength;
}

}  // namespace venthra
