// An image buffer fenced on both sides: the bytes just before and just after it are poisoned for
// AddressSanitizer (any read or write there stops the run at once) and hold a canary that is
// checked afterwards (which also catches stray writes in a build without AddressSanitizer).
// Images are placed in arenas that live as long as the process, so that a fuzzer does not pay
// for mapping and faulting in megabytes on every input.
#pragma once

#include <cstddef>

#include "host/records.h"

namespace venthra::fuzzing {

inline constexpr size_t kGuardBytes = 64;

struct GuardedArena {
    unsigned char* block = nullptr;
    size_t bytes = 0;
};

struct GuardedImage {
    unsigned char* block = nullptr;
    YcPixel* pixels = nullptr;  // exactly `count` pixels, nothing more is addressable
    size_t count = 0;
};

// Places an image of `pixelCount` pixels in the arena (grown when needed); every other byte of
// the arena is poisoned. The previous image placed there is gone.
GuardedImage PlaceGuarded(GuardedArena* arena, size_t pixelCount);
// True when every guard byte still holds its canary.
bool GuardsIntact(const GuardedImage& image);

}  // namespace venthra::fuzzing
