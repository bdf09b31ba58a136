// Everything one frame's processing needs besides the images: the working buffers, the dot
// thresholds of the frame in progress and the processor level in force. The module owns one;
// a multi-threaded host owns one per worker and runs frames through the same entry.
#pragma once

#include <cstdint>

#include "cpu/processor_level.h"

namespace venthra {

inline constexpr int32_t kLineLength = 1024;
inline constexpr int32_t kPlaneRows = 1024;

// Bytes asked of the heap for each block: the usable size plus 15 for the alignment.
inline constexpr uint32_t kPlaneBlockBytes = 0x40000F;
inline constexpr uint32_t kLineBlockBytes = 0x100F;
inline constexpr uint32_t kThresholdBlockBytes = 0x7F;

// Offsets, in floats, of the three threshold vectors inside the threshold block.
inline constexpr int kThresholdVector0 = 8;   // byte 32
inline constexpr int kThresholdVector1 = 4;   // byte 16
inline constexpr int kThresholdVector2 = 24;  // byte 96

struct DotThresholds {
    float first;
    float second;
    float third;
};

struct AlignedBlock {
    void* heap;    // what the allocator returned, and what is freed
    float* start;  // heap rounded up to 16 bytes
};

struct Workspace {
    ProcessorLevel level;
    DotThresholds thresholds;
    AlignedBlock planeA;
    AlignedBlock planeB;
    AlignedBlock lineWork;
    AlignedBlock lineA;
    AlignedBlock lineB;
    AlignedBlock thresholdVectors;
    bool ready;  // every block was allocated
};

// Allocates every buffer (planes, lines, then the threshold block). A failed allocation leaves
// the workspace not ready; frames are then passed through unchanged.
void CreateWorkspace(Workspace* workspace, ProcessorLevel level);
void DestroyWorkspace(Workspace* workspace);

// The rounding rule for every block: add 15, clear the low four bits.
inline uintptr_t AlignTo16(uintptr_t address) {
    return (address + 15) & ~uintptr_t{15};
}

// The heap the workspace draws from; tests replace it to see every request and free.
struct HeapFunctions {
    void* (*allocate)(uint32_t bytes);
    void (*release)(void* block);
};
HeapFunctions SystemHeap();
void CreateWorkspaceWith(Workspace* workspace, ProcessorLevel level, const HeapFunctions& heap);
void DestroyWorkspaceWith(Workspace* workspace, const HeapFunctions& heap);

}  // namespace venthra
