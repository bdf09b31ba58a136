#include "venthra/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace venthra {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateLargeBuffer(size_t bytes) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* buffer = std::aligned_alloc(kHugePage, rounded);
    // Only advice: without transparent huge pages the buffer is simply made of small pages.
    if (buffer != nullptr) madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}

void FreeLargeBuffer(void* buffer) {
    std::free(buffer);
}

}  // namespace venthra
