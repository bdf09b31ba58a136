// A workspace carved out of one block of memory, for hosts that own their scratch in one piece
// (the editor's module keeps its six separate heap blocks instead).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/workspace.h"
#include "kernels/kernel_set.h"

namespace venthra {

// Bytes a block must have for a workspace, at most 15 of them spent on reaching the first 16-byte
// boundary. The planes are whole (kPlaneRows rows) whatever the frame: the batched line pass
// fills one with every column of a frame, and pages a host never touches cost it nothing.
inline size_t WorkspaceBlockBytes() {
    const size_t planeFloats = static_cast<size_t>(kPlaneRows) * kLineLength;
    return (2 * planeFloats + 3 * kLineLength + kThresholdBlockFloats) * sizeof(float) + 15;
}

// Every span starts on a 16-byte boundary: each size before it is a multiple of four floats.
inline Workspace WorkspaceInBlock(void* block) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    float* start = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    const size_t planeFloats = static_cast<size_t>(kPlaneRows) * kLineLength;
    Workspace workspace{};
    workspace.planeA = start;
    workspace.planeB = workspace.planeA + planeFloats;
    workspace.lineWork = workspace.planeB + planeFloats;
    workspace.lineA = workspace.lineWork + kLineLength;
    workspace.lineB = workspace.lineA + kLineLength;
    workspace.thresholdVectors = workspace.lineB + kLineLength;
    return workspace;
}

}  // namespace venthra
