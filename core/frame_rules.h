// The small decisions every host makes the same way around the passes: the padded size, the
// region, the dot thresholds, range display, the key-frame gate and the neighbours of a frame.
// Each host calls them in its own order with its own records; the results must not differ.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "frame/luma_view.h"
#include "passes/passes.h"

namespace venthra {

// The size the passes see: the width rounded up to a multiple of 16, the height up to even.
// The padding is part of every line the transforms read, so a host must fill it.
int32_t PaddedWidth(int32_t width);
int32_t PaddedHeight(int32_t height);

// Whether a frame, once padded, fits the lines and planes of a workspace.
bool FitsWorkspace(int32_t width, int32_t height);

// The region from the range sliders, clamped into a width x height frame. A region that is a
// single line (or none) in either direction means the whole frame: a slider left at its
// default must not leave a frame unfiltered.
ProcessRegion ResolveProcessRegion(const FilterSettings& settings, int32_t width, int32_t height);

DotThresholds ComputeDotThresholds(int32_t dotThreshold);

// The thresholds the line pass takes. The sliders reach it as 16-bit values, so a host that
// hands over a larger number gets its low 16 bits, as the editor's module does.
LineThresholds LineThresholdsFor(const FilterSettings& settings);

// Range display: luma := 4095 - luma over the region, in wrapping 16-bit arithmetic, so that a
// second call restores the frame exactly. Chroma, where a host has it, is the host's to mirror.
void InvertLumaRegion(const LumaView& view, const ProcessRegion& region);

// The key-frame gate: open when one of the newest `window` frames, this one included, is a key
// frame; always open for a window of 0 or less. Frames before the first count toward the
// window but are never asked about. isKeyFrame(k) is asked newest first and not again once it
// answers true.
template <typename IsKeyFrame>
bool KeyFrameGateOpen(int64_t frameNumber, int32_t window, IsKeyFrame&& isKeyFrame) {
    if (window <= 0) return true;
    for (int64_t i = 0; i < window; ++i) {
        const int64_t frame = frameNumber - i;
        if (frame < 0) break;  // every later frame is before the first as well
        if (isKeyFrame(frame)) return true;
    }
    return false;
}

// Given what a host found as the previous and the next frame, the neighbours the passes get:
// the first frame of a clip has no previous one and uses its next one for both, the last frame
// its previous one. A clip of one frame keeps whatever the host found as the next frame.
template <typename Image>
void ChooseNeighbours(int64_t frameNumber, int64_t frameCount, Image& previous, Image& next) {
    if (frameNumber - 1 < 0) {
        previous = next;
    } else if (frameNumber + 1 >= frameCount) {
        next = previous;
    }
}

}  // namespace venthra
