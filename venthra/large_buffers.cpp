/*
 * Allocates page-aligned buffers with aligned_alloc and frees them with free.
 */
#include "venthra/large_buffers.h"

#include <cstdint>
#include <cstdlib>

namespace venthra {
namespace {

constexpr size_t kAlignment = 4096;

}  // namespace

void* AllocateLargeBuffer(size_t bytes) {
    // Rounds the size up to a multiple of the alignment, as aligned_alloc requires; 5000 bytes
    // become 8192.
    const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    return std::aligned_alloc(kAlignment, rounded);
}

void FreeLargeBuffer(void* buffer) {
    std::free(buffer);
}

}  // namespace venthra
