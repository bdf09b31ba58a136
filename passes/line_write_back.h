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

// Sample positions first..last of `count` neighbouring lines (a multiple of 8) whose pixels lie
// next to each other (columns of 16-bit planes). Line l's pixel at position j is
// current[j * currentStep + l] (previous and next likewise in the neighbouring frames), its
// filtered sample filtered[j * filteredStep + l]. The lines before the first and after the
// last are current[-1] and current[count] of each position, so neither the first nor the last
// line of the image may be among them. At each position the lines are decided in order, each
// seeing what the one before it wrote, as the per-line write-back does. Needs AVX2.
struct AcrossLines {
    int16_t* current;
    ptrdiff_t currentStep;
    const int16_t* previous;
    ptrdiff_t previousStep;
    const int16_t* next;
    ptrdiff_t nextStep;
};
void WriteBackAcrossAvx2(const AcrossLines& lines, int32_t count, int32_t first, int32_t last,
                         const float* filtered, ptrdiff_t filteredStep, int32_t spatial,
                         int32_t temporal);
#endif

}  // namespace venthra
