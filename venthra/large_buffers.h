// Buffers of megabytes that live for a whole run: the pipeline's images and the workers'
// planes. They are left untouched until first used, and the kernel is asked to back them with
// huge pages: a video's worth of images otherwise costs tens of thousands of page faults before
// the first frame is out, and the column passes' strided walks fewer TLB misses.
#pragma once

#include <cstddef>

namespace venthra {

// Null when the memory is not there. The contents are unspecified.
void* AllocateLargeBuffer(size_t bytes);
void FreeLargeBuffer(void* buffer);

}  // namespace venthra
