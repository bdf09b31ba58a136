// Buffers of megabytes that live for a whole run: the pipeline's images and the workers'
// planes. They are left untouched until first used, in small pages: a worker touches only the
// part of its planes a frame's size needs. (Huge pages were tried: each first touch then
// clears 2 MiB, and on a virtual machine that cost a 300-frame run on eight threads 0.9 s of
// system time, against 0.1 s in small pages, for no gain in the passes.)
#pragma once

#include <cstddef>

namespace venthra {

// Null when the memory is not there. The contents are unspecified.
void* AllocateLargeBuffer(size_t bytes);
void FreeLargeBuffer(void* buffer);

}  // namespace venthra
