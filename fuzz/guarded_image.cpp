/*
 * Places pixel images in a reusable arena between two canary-filled guards poisoned for
 * AddressSanitizer, and checks the canaries later. PlaceGuarded grows the arena only when the
 * fenced image does not fit, and poisons everything past the pixels. GuardsIntact unpoisons just
 * the guards to read them, then poisons them again.
 */
#include "fuzz/guarded_image.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>

namespace venthra::fuzzing {
namespace {

constexpr unsigned char kCanary = 0xA5;

// Starts right after the last pixel, at block + 64 + count * sizeof(YcPixel).
unsigned char* TrailingGuard(const GuardedImage& image) {
    return image.block + kGuardBytes + image.count * sizeof(YcPixel);
}

}  // namespace

GuardedImage PlaceGuarded(GuardedArena* arena, size_t pixelCount) {
    const size_t bytes = pixelCount * sizeof(YcPixel);
    const size_t needed = kGuardBytes + bytes + kGuardBytes;
    // The arena only grows; a smaller image reuses the block and leaves slack after its trailing
    // guard.
    if (needed > arena->bytes) {
        if (arena->block != nullptr) {
            ASAN_UNPOISON_MEMORY_REGION(arena->block, arena->bytes);
            std::free(arena->block);
        }
        arena->block = static_cast<unsigned char*>(std::malloc(needed));
        if (arena->block == nullptr) std::abort();
        arena->bytes = needed;
    }
    GuardedImage image;
    image.block = arena->block;
    image.count = pixelCount;
    image.pixels = reinterpret_cast<YcPixel*>(image.block + kGuardBytes);
    // Clears poison left by an earlier image so that both guards can be written.
    ASAN_UNPOISON_MEMORY_REGION(arena->block, arena->bytes);
    std::memset(image.block, kCanary, kGuardBytes);
    std::memset(TrailingGuard(image), kCanary, kGuardBytes);
    // The leading guard starts and ends on an 8-byte boundary; the poisoned tail may start inside
    // a shadow granule, which AddressSanitizer records exactly ("the first k bytes are usable").
    ASAN_POISON_MEMORY_REGION(image.block, kGuardBytes);
    ASAN_POISON_MEMORY_REGION(TrailingGuard(image),
                              arena->block + arena->bytes - TrailingGuard(image));
    return image;
}

bool GuardsIntact(const GuardedImage& image) {
    ASAN_UNPOISON_MEMORY_REGION(image.block, kGuardBytes);
    ASAN_UNPOISON_MEMORY_REGION(TrailingGuard(image), kGuardBytes);
    bool intact = true;
    for (size_t i = 0; i < kGuardBytes; ++i) {
        intact = intact && image.block[i] == kCanary && TrailingGuard(image)[i] == kCanary;
    }
    ASAN_POISON_MEMORY_REGION(image.block, kGuardBytes);
    ASAN_POISON_MEMORY_REGION(TrailingGuard(image), kGuardBytes);
    return intact;
}

}  // namespace venthra::fuzzing
