// How the passes see an image: the luma of pixel (x, y) is luma[y * rowStep + x * sampleStep],
// in int16 elements. The editor's images of luma, chroma, chroma records are views with a
// sample step of 3; a host's own 16-bit planes are views with a step of 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels/kernel_set.h"

namespace venthra {

struct LumaView {
    int16_t* luma;
    ptrdiff_t rowStep;
    ptrdiff_t sampleStep;

    int16_t& at(int32_t x, int32_t y) const { return luma[y * rowStep + x * sampleStep]; }
    WritableLumaRun row(int32_t y, int32_t x = 0) const { return {&at(x, y), sampleStep}; }
};

struct ConstLumaView {
    const int16_t* luma;
    ptrdiff_t rowStep;
    ptrdiff_t sampleStep;

    const int16_t& at(int32_t x, int32_t y) const { return luma[y * rowStep + x * sampleStep]; }
    LumaRun row(int32_t y, int32_t x = 0) const { return {&at(x, y), sampleStep}; }
};

// One frame as the passes get it: the current luma, changed in place, and the input luma of
// the neighbouring frames, only read. width and height are the padded size: the passes read
// every sample of it, so each view must reach that far.
struct LumaFrame {
    LumaView current;
    ConstLumaView previous;
    ConstLumaView next;
    int32_t width;
    int32_t height;
};

// Row y of `from` into row y of `to`, `width` samples.
inline void CopyLumaRow(const ConstLumaView& from, const LumaView& to, int32_t y, int32_t width) {
    if (from.sampleStep == 1 && to.sampleStep == 1) {
        std::copy_n(&from.at(0, y), width, &to.at(0, y));
        return;
    }
    for (int32_t x = 0; x < width; ++x) to.at(x, y) = from.at(x, y);
}

// Rows top..bottom and columns left..right, inclusive, of the frame as the host gave it (before
// padding). The passes write nothing outside it.
struct ProcessRegion {
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};

}  // namespace venthra
