#include "venthra/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace venthra {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// The workspace's line buffers are a few kilobytes: a huge page each would only waste memory.
void* AllocateWorkspaceBlock(uint32_t bytes) {
    return bytes >= kHugePage / 2 ? AllocateLargeBuffer(bytes) : std::malloc(bytes);
}

}  // namespace

void* AllocateLargeBuffer(size_t bytes) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* buffer = std::aligned_alloc(kHugePage, rounded);
    // Only advice: without transparent huge pages the buffer is simply made of small pages.
    if (buffer != nullptr) madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}

// Also frees the workspace's small blocks: both come from the same allocator.
void FreeLargeBuffer(void* buffer) {
    std::free(buffer);
}

HeapFunctions LargeBufferHeap() {
    return HeapFunctions{AllocateWorkspaceBlock, FreeLargeBuffer};
}

}  // namespace venthra
