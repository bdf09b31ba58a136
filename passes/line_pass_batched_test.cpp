// The batched line pass against the per-line one, byte for byte, on random frames: both
// directions, planes and three-element records, whole frames and random regions, line counts
// that leave a partial batch, one- and two-line regions, 8-, 10-, 12- and 16-bit content.
#include "passes/line_pass_batched.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "kernels/batch_kernel_set.h"
#include "passes/passes.h"
#include "testing/levels.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

using BatchCase = BatchLevel;

// The level's per-line entries alone: the level's own set may carry a batch set, which the
// line pass would then use instead.
KernelSet PerLine(ProcessorLevel level) {
    KernelSet set = KernelSetFor(level);
    set.batch = nullptr;
    return set;
}

// A workspace of its own, every start 16 bytes past a 64-byte boundary (the host promises 16).
struct OwnedWorkspace {
    OwnedWorkspace() : storage(2 * kPlaneRows * kLineLength + 4 * kLineLength + 64 + 16) {
        float* p = storage.data();
        p += (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64 / sizeof(float) + 4;
        workspace.planeA = p;
        workspace.planeB = p + kPlaneRows * kLineLength;
        workspace.lineWork = workspace.planeB + kPlaneRows * kLineLength;
        workspace.lineA = workspace.lineWork + kLineLength;
        workspace.lineB = workspace.lineA + kLineLength;
        workspace.thresholdVectors = workspace.lineB + kLineLength;
    }
    std::vector<float> storage;
    Workspace workspace{};
};

// Three images of one size with `elements` int16 per pixel (luma first).
struct Frames {
    int32_t width, height, elements;
    std::vector<int16_t> previous, current, next;

    LumaFrame View() {
        const ptrdiff_t rowStep = static_cast<ptrdiff_t>(width) * elements;
        return LumaFrame{LumaView{current.data(), rowStep, elements},
                         ConstLumaView{previous.data(), rowStep, elements},
                         ConstLumaView{next.data(), rowStep, elements}, width, height};
    }
};

// A smooth picture with dot crawl on part of it and noisy neighbouring frames, so that every
// write-back decision goes both ways somewhere. `bits` sets the luma range; 16 draws from the
// whole int16 range.
Frames RandomFrames(int32_t width, int32_t height, int32_t elements, int32_t bits, uint32_t seed) {
    std::mt19937 random(seed);
    const size_t size = static_cast<size_t>(width) * height * elements;
    Frames f{width,
             height,
             elements,
             std::vector<int16_t>(size),
             std::vector<int16_t>(size),
             std::vector<int16_t>(size)};
    if (bits == 16) {
        std::uniform_int_distribution<int32_t> any(-32768, 32767);
        for (size_t i = 0; i < size; ++i) {
            f.previous[i] = static_cast<int16_t>(any(random));
            f.current[i] = static_cast<int16_t>(any(random));
            f.next[i] = static_cast<int16_t>(any(random));
        }
        return f;
    }
    const int32_t top = (1 << bits) - 1;
    const int32_t scale = 1 << (bits - 8);
    std::uniform_int_distribution<int32_t> noise(-60 * scale, 60 * scale), coin(0, 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * elements;
            const int32_t base = (x * 7 + y * 3) % (top / 2) + top / 4;
            const int32_t dots = (x + y) % 3 == 0 ? 0 : (((x + y) & 2) ? -1 : 1) * 100 * scale;
            auto clamp = [&](int32_t v) { return static_cast<int16_t>(std::clamp(v, 0, top)); };
            f.current[at] = clamp(base + dots + (coin(random) == 0 ? noise(random) : 0));
            f.previous[at] = clamp(base + noise(random));
            f.next[at] = clamp(base + noise(random));
            for (int32_t e = 1; e < elements; ++e) {
                f.current[at + e] = static_cast<int16_t>(x - y);
                f.previous[at + e] = f.next[at + e] = static_cast<int16_t>(y);
            }
        }
    }
    return f;
}

class BatchedLinePass : public ::testing::TestWithParam<BatchCase> {
protected:
    void SetUp() override {
        c = GetParam();
        if (!ProcessorRuns(c.level)) {
            GTEST_SKIP() << "this processor lacks " << c.needs << ": the " << c.name
                         << " batched pass is not checked here";
        }
    }

    // Runs both passes on copies of the same frames; returns how many luma values the per-line
    // pass changed, so a caller can see that the case exercised the write-back.
    int32_t Check(const Frames& frames, LineDirection direction, const ProcessRegion& region,
                  const LineThresholds& thresholds) {
        Frames perLine = frames, batched = frames;
        RemoveLineDots(direction, perLine.View(), region, thresholds, PerLine(c.matches),
                       space.workspace);
        RemoveLineDotsBatched(direction, batched.View(), region, thresholds, *c.set,
                              space.workspace);
        int32_t changed = 0;
        for (size_t i = 0; i < frames.current.size(); ++i) {
            changed += perLine.current[i] != frames.current[i];
        }
        for (size_t i = 0; i < frames.current.size(); ++i) {
            if (perLine.current[i] != batched.current[i]) {
                const size_t pixel = i / frames.elements;
                ADD_FAILURE() << frames.width << " x " << frames.height << ", "
                              << (direction == kAlongRows ? "rows" : "columns") << ", region "
                              << region.top << ".." << region.bottom << " x " << region.left << ".."
                              << region.right << ": pixel (" << pixel % frames.width << ", "
                              << pixel / frames.width << ") element " << i % frames.elements
                              << " is " << batched.current[i] << ", the per-line pass made "
                              << perLine.current[i];
                break;
            }
        }
        return changed;
    }

    BatchCase c{};
    OwnedWorkspace space;
};

constexpr LineThresholds kDefaults{150, 50, {340.0f, 250.0f, 600.0f}};

TEST_P(BatchedLinePass, WholeFramesMatchThePerLinePass) {
    struct Size {
        int32_t width, height;
    };
    // 720 x 480 as the passes usually see it; sizes that leave partial batches in both
    // directions; the longest lines in each direction; lines on either side of the length from
    // which the transforms run on the whole 1024 samples; two lines.
    const Size sizes[] = {{720, 480}, {48, 18},  {1024, 36}, {36, 1024}, {897, 18},
                          {18, 897},  {960, 20}, {20, 961},  {16, 2},    {2, 34}};
    for (const Size& size : sizes) {
        for (int32_t elements : {1, 3}) {
            const Frames frames = RandomFrames(size.width, size.height, elements, 8,
                                               static_cast<uint32_t>(size.width + elements));
            const ProcessRegion whole{0, size.height - 1, 0, size.width - 1};
            for (LineDirection direction : {kAlongRows, kAlongColumns}) {
                const int32_t changed = Check(frames, direction, whole, kDefaults);
                if (size.width >= 16 && size.height >= 16) {
                    EXPECT_GT(changed, 0) << "nothing written: the case checks too little";
                }
                if (HasFailure()) return;
            }
        }
    }
}

// Random regions (one line, two, partial batches at either end), thresholds and bit depths.
TEST_P(BatchedLinePass, RandomRegionsThresholdsAndDepths) {
    std::mt19937 random(17);
    for (int32_t round = 0; round < 48; ++round) {
        std::uniform_int_distribution<int32_t> widthOf(2, 200), heightOf(2, 120);
        const int32_t width = widthOf(random), height = heightOf(random);
        const int32_t bits = std::vector<int32_t>{8, 10, 12, 16}[round % 4];
        const int32_t elements = round % 3 == 0 ? 3 : 1;
        const Frames frames = RandomFrames(width, height, elements, bits, 1000u + round);
        std::uniform_int_distribution<int32_t> x(0, width - 1), y(0, height - 1);
        int32_t left = x(random), right = x(random), top = y(random), bottom = y(random);
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        if (round % 8 == 1) bottom = top;  // one row
        if (round % 8 == 2) right = left;  // one column
        if (round % 8 == 3) bottom = std::min(top + 1, height - 1);
        std::uniform_int_distribution<int32_t> spatial(0, 400), temporal(0, 200);
        std::uniform_real_distribution<float> scale(0.2f, 10.0f);
        const float s = scale(random);
        const LineThresholds thresholds{static_cast<int16_t>(spatial(random)),
                                        static_cast<int16_t>(temporal(random)),
                                        {340.0f * s, 250.0f * s, 600.0f * s}};
        for (LineDirection direction : {kAlongRows, kAlongColumns}) {
            Check(frames, direction, ProcessRegion{top, bottom, left, right}, thresholds);
            if (HasFailure()) return;
        }
    }
}

// The line pass's chained use: rows, then columns on what the rows left.
TEST_P(BatchedLinePass, RowsThenColumnsMatch) {
    Frames perLine = RandomFrames(720, 480, 1, 10, 5), batched = perLine;
    const ProcessRegion whole{0, 479, 0, 719};
    const KernelSet k = PerLine(c.matches);
    for (LineDirection direction : {kAlongRows, kAlongColumns}) {
        RemoveLineDots(direction, perLine.View(), whole, kDefaults, k, space.workspace);
        RemoveLineDotsBatched(direction, batched.View(), whole, kDefaults, *c.set, space.workspace);
    }
    EXPECT_TRUE(perLine.current == batched.current);
}

INSTANTIATE_TEST_SUITE_P(Sets, BatchedLinePass, ::testing::ValuesIn(BatchLevels()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace venthra

#endif
