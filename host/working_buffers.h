// The module's working buffers: six heap blocks, each asked 15 bytes larger than it needs and
// used from its first 16-byte boundary, with the processor level chosen at start-up.
#pragma once

#include <cstdint>

#include "cpu/processor_level.h"
#include "frame/workspace.h"
#include "passes/passes.h"

namespace venthra {

// Bytes asked of the heap for each block: the usable size plus 15 for the alignment.
inline constexpr uint32_t kPlaneBlockBytes = 0x40000F;
inline constexpr uint32_t kLineBlockBytes = 0x100F;
inline constexpr uint32_t kThresholdBlockBytes = 0x7F;

struct AlignedBlock {
    void* heap;    // what the allocator returned, and what is freed
    float* start;  // heap rounded up to 16 bytes
};

struct WorkingBuffers {
    ProcessorLevel level;
    AlignedBlock planeA;
    AlignedBlock planeB;
    AlignedBlock lineWork;
    AlignedBlock lineA;
    AlignedBlock lineB;
    AlignedBlock thresholdVectors;
    bool ready;  // every block was allocated
};

// The aligned starts, as the passes take them.
inline Workspace SpansOf(const WorkingBuffers& buffers) {
    return Workspace{buffers.planeA.start, buffers.planeB.start, buffers.lineWork.start,
                     buffers.lineA.start,  buffers.lineB.start,  buffers.thresholdVectors.start};
}

// Allocates every buffer (planes, lines, then the threshold block). A failed allocation leaves
// the workspace not ready; frames are then passed through unchanged.
void CreateWorkspace(WorkingBuffers* workspace, ProcessorLevel level);
void DestroyWorkspace(WorkingBuffers* workspace);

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
void CreateWorkspaceWith(WorkingBuffers* workspace, ProcessorLevel level,
                         const HeapFunctions& heap);
void DestroyWorkspaceWith(WorkingBuffers* workspace, const HeapFunctions& heap);

}  // namespace venthra
