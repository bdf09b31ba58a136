/*
 * Supplies the pieces the pass tests run on: the processor levels to check, a frame of three equal
 * images with a workspace for one level, dot patterns drawn into luma, and image transposition and
 * comparison. Each PassFrames pass method hands the same record, the previous and next images, the
 * level's kernel set and the workspace spans to one pass, which works on the current image through
 * info.pixels. The constructor creates the workspace and the destructor destroys it, which is why
 * the frames cannot be copied.
 */
#include "testing/pass_fixture.h"

#include <cstring>

#include "cpu/kernel_sets.h"
#include "host/frame_entry.h"
#include "passes/passes.h"

namespace venthra::testing {

// Scalar always comes first, and the chosen level is added only when it differs from it.
std::vector<ProcessorLevel> LevelsToTest() {
    std::vector<ProcessorLevel> levels{LevelScalar};
    const ProcessorLevel chosen = ChooseProcessorLevel();
    if (chosen != LevelScalar) levels.push_back(chosen);
    // The batch levels the module never chooses but the command-line host runs.
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        // Only levels past LevelSse are taken here, and only those ProcessorRuns accepts on this
        // machine.
        if (entry.level > LevelSse && ProcessorRuns(entry.level)) {
            levels.push_back(entry.level);
        }
    }
    return levels;
}

// All three images are width by height with stride equal to width and every pixel at the given
// luma, so the record's stride, height and maxHeight describe the buffers exactly.
PassFrames::PassFrames(int32_t width, int32_t height, int16_t luma, ProcessorLevel level_)
    : previous(MakeImage(width, height, luma)),
      current(MakeImage(width, height, luma)),
      next(MakeImage(width, height, luma)),
      level(level_) {
    // The workspace is made for the same level whose kernel set the passes later receive.
    CreateWorkspace(&workspace, level);
    // The record points into current's pixel vector, so current must keep that buffer (not be
    // reassigned or resized) while passes run.
    info.pixels = current.pixels.data();
    info.width = width;
    info.height = height;
    info.stride = width;
    info.maxHeight = height;
}

PassFrames::~PassFrames() {
    DestroyWorkspace(&workspace);
}

void DotRow(Image& image, int32_t y, int16_t base, int16_t amplitude, int32_t from, int32_t to) {
    for (int32_t x = from; x <= to; ++x) {
        image.at(x, y).luma = static_cast<int16_t>(base + amplitude * DotSign(x));
    }
}

void DotColumn(Image& image, int32_t x, int16_t base, int16_t amplitude, int32_t from, int32_t to) {
    for (int32_t y = from; y <= to; ++y) {
        image.at(x, y).luma = static_cast<int16_t>(base + amplitude * DotSign(y));
    }
}

// Horizontal and Vertical differ only in the direction constant; both pass the rectangle, the two
// strengths with the default thresholds, the level's kernels and the workspace spans.
void PassFrames::Horizontal(int32_t top, int32_t bottom, int32_t left, int32_t right,
                            int16_t spatial, int16_t temporal) {
    RemoveLineDots(kAlongRows, LumaFrameOf(&info, previous.pixels.data(), next.pixels.data()),
                   {top, bottom, left, right}, {spatial, temporal, kDefaultThresholds},
                   KernelSetFor(level), SpansOf(workspace));
}

void PassFrames::Vertical(int32_t top, int32_t bottom, int32_t left, int32_t right, int16_t spatial,
                          int16_t temporal) {
    RemoveLineDots(kAlongColumns, LumaFrameOf(&info, previous.pixels.data(), next.pixels.data()),
                   {top, bottom, left, right}, {spatial, temporal, kDefaultThresholds},
                   KernelSetFor(level), SpansOf(workspace));
}

// The temporal pass takes only the rectangle, with no strengths or thresholds.
void PassFrames::Temporal(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    RemoveTemporalDots(LumaFrameOf(&info, previous.pixels.data(), next.pixels.data()),
                       {top, bottom, left, right}, KernelSetFor(level), SpansOf(workspace));
}

// The result is height wide and width tall; only the width by height area of the source is read,
// so any columns past width are left out.
Image Transposed(const Image& image, int32_t width, int32_t height) {
    Image result = MakeImage(height, width);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) result.at(y, x) = image.at(x, y);
    }
    return result;
}

// Two images count as equal only when stride, row count, pixel count and every byte of the pixels
// match, so the same picture at a different stride differs.
bool SameImage(const Image& a, const Image& b) {
    return a.stride == b.stride && a.rows == b.rows && a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(YcPixel)) == 0;
}

}  // namespace venthra::testing
