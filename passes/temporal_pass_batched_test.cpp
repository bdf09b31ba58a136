// The batched temporal pass against the per-line one, byte for byte, and both reading the input
// where it lies against the per-line one in place, on random frames: heights from one row (too
// short for batches: the per-line pass runs) to 1024, widths odd and even, heights that leave a
// partial batch of rows, whole frames and random regions, planes and three-element records, 8-
// to 16-bit content. The workspace planes hold exactly the frame's
// rows, as the command-line host allocates them, with guards after them.
#include "passes/temporal_pass_batched.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

constexpr float kGuard = -12345.5f;
constexpr int32_t kGuardFloats = 64;

// Planes of `rows` rows and nothing more, then guards, then the line buffers; every start 16
// bytes past a 64-byte boundary (the hosts promise 16).
struct SizedWorkspace {
    explicit SizedWorkspace(int32_t rows)
        : storage(2 * static_cast<size_t>(rows) * kLineLength + kGuardFloats + 4 * kLineLength +
                  64 + 16) {
        float* p = storage.data();
        p += (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64 / sizeof(float) + 4;
        workspace.planeA = p;
        workspace.planeB = p + static_cast<size_t>(rows) * kLineLength;
        guards = workspace.planeB + static_cast<size_t>(rows) * kLineLength;
        std::fill(guards, guards + kGuardFloats, kGuard);
        workspace.lineWork = guards + kGuardFloats;
        workspace.lineA = workspace.lineWork + kLineLength;
        workspace.lineB = workspace.lineA + kLineLength;
        workspace.thresholdVectors = workspace.lineB + kLineLength;
    }
    bool GuardsIntact() const {
        return std::all_of(guards, guards + kGuardFloats, [](float v) { return v == kGuard; });
    }
    std::vector<float> storage;
    Workspace workspace{};
    float* guards;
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

// A textured picture whose luma changes from frame to frame by up to `bits`' range (16: any
// int16), so that the rebuilt pixels differ from the current ones almost everywhere.
Frames RandomFrames(int32_t width, int32_t height, int32_t elements, int32_t bits, uint32_t seed) {
    std::mt19937 random(seed);
    const size_t size = static_cast<size_t>(width) * height * elements;
    Frames f{width,
             height,
             elements,
             std::vector<int16_t>(size),
             std::vector<int16_t>(size),
             std::vector<int16_t>(size)};
    const int32_t low = bits == 16 ? -32768 : 0;
    const int32_t high = bits == 16 ? 32767 : (1 << bits) - 1;
    std::uniform_int_distribution<int32_t> any(low, high), noise(-40, 40), coin(0, 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * elements;
            auto clamp = [&](int32_t v) { return static_cast<int16_t>(std::clamp(v, low, high)); };
            const int32_t base = bits == 16 ? any(random) : (x * 5 + y * 3) % (high / 2) + high / 4;
            const int32_t dots = ((x + y) & 2) ? -(high >> 4) : (high >> 4);
            f.current[at] = clamp(base + (coin(random) == 0 ? dots : noise(random)));
            f.previous[at] = clamp(bits == 16 ? any(random) : base + noise(random));
            f.next[at] = clamp(bits == 16 ? any(random) : base - dots + noise(random));
            for (int32_t e = 1; e < elements; ++e) {
                f.current[at + e] = static_cast<int16_t>(x - y);
                f.previous[at + e] = f.next[at + e] = static_cast<int16_t>(y);
            }
        }
    }
    return f;
}

class BatchedTemporalPass : public ::testing::TestWithParam<BatchCase> {
protected:
    void SetUp() override {
        c = GetParam();
        if (!ProcessorRuns(c.level)) {
            GTEST_SKIP() << "this processor lacks " << c.needs << ": the " << c.name
                         << " batched pass is not checked here";
        }
        // The per-line pass alone, whatever the level's own set carries; and the same entries
        // with the batch set under test.
        perLineSet = KernelSetFor(c.matches);
        perLineSet.batch = nullptr;
        batchedSet = perLineSet;
        batchedSet.batch = c.set;
    }

    // Both passes on copies of the same frames, each in a workspace of exactly the frame's
    // rows; returns how many luma values the per-line pass changed.
    int32_t Check(const Frames& frames, const ProcessRegion& region) {
        Frames perLine = frames, batched = frames;
        SizedWorkspace perLineSpace(frames.height), batchedSpace(frames.height);
        RemoveTemporalDots(perLine.View(), region, perLineSet, perLineSpace.workspace);
        RemoveTemporalDots(batched.View(), region, batchedSet, batchedSpace.workspace);
        EXPECT_TRUE(batchedSpace.GuardsIntact())
            << frames.width << " x " << frames.height << ": written past the planes";
        int32_t changed = 0;
        for (size_t i = 0; i < frames.current.size(); ++i) {
            changed += perLine.current[i] != frames.current[i];
        }
        ExpectSame(frames, region, "batched", batched.current, perLine.current);
        // Both again from the input where it lies, into luma that held something else: what
        // they leave in place in a copy of it.
        const ConstLumaView input{frames.current.data(),
                                  static_cast<ptrdiff_t>(frames.width) * frames.elements,
                                  frames.elements};
        for (const KernelSet* set : {&perLineSet, &batchedSet}) {
            Frames elsewhere = frames;
            for (size_t i = 0; i < elsewhere.current.size(); i += frames.elements) {
                elsewhere.current[i] = static_cast<int16_t>(0x5a5a + i);
            }
            SizedWorkspace space(frames.height);
            RemoveTemporalDots(elsewhere.View(), region, *set, space.workspace, &input);
            ExpectSame(frames, region,
                       set == &batchedSet ? "batched from the input" : "from the input",
                       elsewhere.current, perLine.current);
        }
        return changed;
    }

    void ExpectSame(const Frames& frames, const ProcessRegion& region, const char* how,
                    const std::vector<int16_t>& made, const std::vector<int16_t>& perLine) {
        for (size_t i = 0; i < frames.current.size(); ++i) {
            if (perLine[i] != made[i]) {
                const size_t pixel = i / frames.elements;
                ADD_FAILURE() << how << ", " << frames.width << " x " << frames.height << " ("
                              << frames.elements << " elements), region " << region.top << ".."
                              << region.bottom << " x " << region.left << ".." << region.right
                              << ": pixel (" << pixel % frames.width << ", " << pixel / frames.width
                              << ") element " << i % frames.elements << " is " << made[i]
                              << ", the per-line pass made " << perLine[i];
                break;
            }
        }
    }

    BatchCase c{};
    KernelSet perLineSet{};
    KernelSet batchedSet{};
};

struct Size {
    int32_t width, height;
};

TEST_P(BatchedTemporalPass, WholeFramesMatchThePerLinePass) {
    // 720 x 480 as the pass usually sees it; the tallest and widest frames; rows and columns
    // on either side of the length from which they are transformed on the whole 1024 samples;
    // the shortest frames that fit 4-, 8- and 16-lane batches (24, 48, 96 rows) and one row
    // less; heights leaving a partial batch of rows; one row and one column.
    const Size sizes[] = {{720, 480}, {1008, 1024}, {17, 1024}, {897, 100}, {961, 120}, {40, 897},
                          {24, 960},  {33, 96},     {32, 95},   {31, 48},   {30, 47},   {29, 24},
                          {28, 23},   {251, 101},   {9, 250},   {1, 130},   {130, 1},   {2, 2}};
    for (const Size& size : sizes) {
        for (int32_t elements : {1, 3}) {
            const Frames frames = RandomFrames(size.width, size.height, elements, 8,
                                               static_cast<uint32_t>(size.width + elements));
            const int32_t changed =
                Check(frames, ProcessRegion{0, size.height - 1, 0, size.width - 1});
            if (size.width * size.height >= 64) {
                EXPECT_GT(changed, 0) << "nothing written: the case checks too little";
            }
            if (HasFailure()) return;
        }
    }
}

// Random regions (one row, one column, partial batches at either end, empty) and bit depths.
TEST_P(BatchedTemporalPass, RandomRegionsAndDepths) {
    std::mt19937 random(23);
    // Emulated runs are some fifty times slower: a third of the rounds there.
    const int32_t rounds = std::getenv("VENTHRA_TEST_CPU") ? 8 : 24;
    for (int32_t round = 0; round < rounds; ++round) {
        std::uniform_int_distribution<int32_t> widthOf(1, 300), heightOf(96, 300);
        const int32_t width = widthOf(random), height = heightOf(random);
        const int32_t bits = std::vector<int32_t>{8, 10, 12, 16}[round % 4];
        const int32_t elements = round % 3 == 0 ? 3 : 1;
        const Frames frames = RandomFrames(width, height, elements, bits, 2000u + round);
        std::uniform_int_distribution<int32_t> x(0, width - 1), y(0, height - 1);
        int32_t left = x(random), right = x(random), top = y(random), bottom = y(random);
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        if (round % 6 == 1) bottom = top;      // one row
        if (round % 6 == 2) right = left;      // one column
        if (round % 6 == 3) right = left - 1;  // no column: nothing to write
        Check(frames, ProcessRegion{top, bottom, left, right});
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, BatchedTemporalPass, ::testing::ValuesIn(BatchLevels()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace venthra

#endif
