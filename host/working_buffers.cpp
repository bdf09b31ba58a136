/*
 * Builds and frees the six working blocks through a pair of heap functions that can be replaced.
 * Each block keeps the pointer the heap returned, for freeing, and its first 16-byte boundary, for
 * use. Create resets the workspace, requests every block in a fixed order even after a failure,
 * and marks it ready only if all six arrived. Destroy frees whatever was obtained and nulls both
 * pointers, so it is sound on a partly built workspace. The plain pair uses malloc and free.
 */
#include "host/working_buffers.h"

#include <cstdlib>

namespace venthra {
namespace {

void* HeapAllocate(uint32_t bytes) {
    return std::malloc(bytes);
}
void HeapRelease(void* block) {
    std::free(block);
}

// A refused request leaves start null as well. A returned address such as 0x1001 gives a start of
// 0x1010, using 15 of the extra bytes.
AlignedBlock Allocate(const HeapFunctions& heap, uint32_t bytes) {
    AlignedBlock block{heap.allocate(bytes), nullptr};
    if (block.heap != nullptr) {
        block.start = reinterpret_cast<float*>(AlignTo16(reinterpret_cast<uintptr_t>(block.heap)));
    }
    return block;
}

// Nulling both pointers makes a second release of the same block do nothing.
void Release(const HeapFunctions& heap, AlignedBlock* block) {
    if (block->heap != nullptr) heap.release(block->heap);
    *block = AlignedBlock{nullptr, nullptr};
}

}  // namespace

HeapFunctions SystemHeap() {
    return HeapFunctions{HeapAllocate, HeapRelease};
}

void CreateWorkspaceWith(WorkingBuffers* workspace, ProcessorLevel level,
                         const HeapFunctions& heap) {
    *workspace = WorkingBuffers{};
    workspace->level = level;
    workspace->planeA = Allocate(heap, kPlaneBlockBytes);
    workspace->planeB = Allocate(heap, kPlaneBlockBytes);
    workspace->lineWork = Allocate(heap, kLineBlockBytes);
    workspace->lineA = Allocate(heap, kLineBlockBytes);
    workspace->lineB = Allocate(heap, kLineBlockBytes);
    workspace->thresholdVectors = Allocate(heap, kThresholdBlockBytes);
    // All six requests are made before this check, so each block the heap did give is recorded and
    // DestroyWorkspace frees it.
    workspace->ready = workspace->planeA.heap && workspace->planeB.heap &&
                       workspace->lineWork.heap && workspace->lineA.heap && workspace->lineB.heap &&
                       workspace->thresholdVectors.heap;
}

void DestroyWorkspaceWith(WorkingBuffers* workspace, const HeapFunctions& heap) {
    Release(heap, &workspace->planeA);
    Release(heap, &workspace->planeB);
    Release(heap, &workspace->lineWork);
    Release(heap, &workspace->lineA);
    Release(heap, &workspace->lineB);
    Release(heap, &workspace->thresholdVectors);
    workspace->ready = false;
}

void CreateWorkspace(WorkingBuffers* workspace, ProcessorLevel level) {
    CreateWorkspaceWith(workspace, level, SystemHeap());
}

void DestroyWorkspace(WorkingBuffers* workspace) {
    DestroyWorkspaceWith(workspace, SystemHeap());
}

}  // namespace venthra
