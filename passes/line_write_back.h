// The line pass's write-back of one line whose samples lie next to each other in every image
// (rows of 16-bit planes), eight pixels at a time. Same decisions and same values as the
// per-pixel loop: a pixel takes its filtered value when it differs from both neighbouring
// frames by more than `temporal` and from the line before or after by more than `spatial`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/batch_kernel_set.h"

namespace venthra {

struct WriteBackLines {
    int16_t* line;            // the line being written
    const int16_t* before;    // the line before it (as this pass left it) ...
    const int16_t* after;     // ... and after it, in the current image
    const int16_t* previous;  // the same line in the previous frame
    const int16_t* next;      // and in the next frame
};

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// Pixels first..last; filtered[j] is pixel j's filtered sample. Needs AVX2.
void WriteBackContiguousAvx2(const WriteBackLines& lines, int32_t first, int32_t last,
                             const float* filtered, int32_t spatial, int32_t temporal);

// Lines firstLine..lastLine of an image of lineCount lines, at one sample position, where the
// lines' pixels lie next to each other (columns of 16-bit planes): line i's pixel is
// current[i], the same pixel in the neighbouring frames previous[i] and next[i], its filtered
// sample filtered[i]. The lines are decided in order, each seeing what the one before it
// wrote, as the per-line write-back does; interior lines eight at a time. Needs AVX2.
void WriteBackAcrossAvx2(int16_t* current, const int16_t* previous, const int16_t* next,
                         const float* filtered, int32_t firstLine, int32_t lastLine,
                         int32_t lineCount, int32_t spatial, int32_t temporal);
#endif

}  // namespace venthra
