// How the line pass walks a frame, in one form for both directions and for the per-line and the
// batched pass alike: element j of line i of a view sits at luma[i * lineStep + j * sampleStep].
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/luma_view.h"
#include "passes/passes.h"

namespace venthra {

struct LineWalk {
    ptrdiff_t lineStep;
    ptrdiff_t sampleStep;
};

template <typename View>
LineWalk WalkOf(const View& view, LineDirection direction) {
    if (direction == kAlongRows) return LineWalk{view.rowStep, view.sampleStep};
    return LineWalk{view.sampleStep, view.rowStep};
}

struct LineGeometry {
    int32_t samples;    // padded length of a line
    int32_t lineCount;  // padded lines across the frame
    int32_t firstLine, lastLine;
    int32_t firstWritten, lastWritten;  // positions along a line that may be written
    LineWalk current, previous, next;
};

// The region's lines, and the positions of each that lie inside both the region and the frame.
inline LineGeometry LineGeometryOf(LineDirection direction, const LumaFrame& frame,
                                   const ProcessRegion& region) {
    const bool rows = direction == kAlongRows;
    LineGeometry g{};
    g.samples = rows ? frame.width : frame.height;
    g.lineCount = rows ? frame.height : frame.width;
    g.firstLine = rows ? region.top : region.left;
    g.lastLine = rows ? region.bottom : region.right;
    const int32_t firstSample = rows ? region.left : region.top;
    const int32_t lastSample = rows ? region.right : region.bottom;
    g.firstWritten = firstSample < 0 ? 0 : firstSample;
    g.lastWritten = lastSample < g.samples ? lastSample : g.samples - 1;
    g.current = WalkOf(frame.current, direction);
    g.previous = WalkOf(frame.previous, direction);
    g.next = WalkOf(frame.next, direction);
    return g;
}

}  // namespace venthra
