// Small frames for the pass tests: three images (previous, current, next) of one size, a
// workspace, and the record the passes read, already carrying the padded size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/processor_level.h"
#include "host/records.h"
#include "host/working_buffers.h"
#include "testing/levels.h"
#include "testing/test_host.h"

namespace venthra::testing {

// The levels this processor runs: the scalar one always, the one start-up would choose, and the
// batch levels (scalar-batched, AVX2, AVX-512) where it runs them.
std::vector<ProcessorLevel> LevelsToTest();

// The default dot thresholds (dot threshold slider 5).
inline constexpr DotThresholds kDefaultThresholds{340.0f, 250.0f, 600.0f};

// The period-4 pattern the suppression takes out: +a, +a, -a, -a along a line.
inline int32_t DotSign(int32_t position) {
    return (position & 2) ? -1 : 1;
}

// Row y becomes base + amplitude * DotSign(x) over columns from..to (and likewise a column).
void DotRow(Image& image, int32_t y, int16_t base, int16_t amplitude, int32_t from, int32_t to);
void DotColumn(Image& image, int32_t x, int16_t base, int16_t amplitude, int32_t from, int32_t to);

struct PassFrames {
    // width and height are the padded size the passes see; the images are exactly that large
    // (stride = width), so a read outside them is a read outside the buffer.
    PassFrames(int32_t width, int32_t height, int16_t luma, ProcessorLevel level);
    ~PassFrames();
    PassFrames(const PassFrames&) = delete;
    PassFrames& operator=(const PassFrames&) = delete;

    Image previous, current, next;
    WorkingBuffers workspace{};
    FrameProcInfo info{};
    ProcessorLevel level;

    void Horizontal(int32_t top, int32_t bottom, int32_t left, int32_t right, int16_t spatial = 150,
                    int16_t temporal = 50);
    void Vertical(int32_t top, int32_t bottom, int32_t left, int32_t right, int16_t spatial = 150,
                  int16_t temporal = 50);
    void Temporal(int32_t top, int32_t bottom, int32_t left, int32_t right);

    int16_t Luma(int32_t x, int32_t y) const { return current.at(x, y).luma; }
};

// The whole image transposed: pixel (x, y) goes to (y, x).
Image Transposed(const Image& image, int32_t width, int32_t height);

bool SameImage(const Image& a, const Image& b);

}  // namespace venthra::testing
