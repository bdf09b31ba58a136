// The temporal pass on small frames, and its cut-down eight-sample transforms against the full
// reference ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>

#include "core/settings.h"
#include "cpu/kernel_sets.h"
#include "host/frame_entry.h"
#include "kernels/kernels.h"
#include "kernels/luma_sample.h"
#include "kernels/temporal_samples.h"
#include "passes/delayed_transform.h"
#include "testing/pass_fixture.h"

namespace venthra::testing {
namespace {

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The full reference transforms on the pixel's eight-sample vector.
struct ReferenceVector {
    float samples[8];
    float coefficients[8];

    ReferenceVector(float p, float c, float n) : samples{p, p, p, p, c, n, n, n} {
        D4AnalyzeReference(samples, 8, coefficients);
    }
    float Rebuilt(float detail) {
        coefficients[5] = detail;
        float rebuilt[8];
        D4SynthesizeReference(coefficients, coefficients + 4, 4, rebuilt);
        return rebuilt[4];
    }
};

TEST(TemporalSamples, CutDownFormsMatchTheReferenceBitForBit) {
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int32_t> anyLuma(-32768, 32767);
    std::uniform_int_distribution<int32_t> videoLuma(-300, 4400);
    std::uniform_real_distribution<float> detail(-30000.0f, 30000.0f);
    std::uniform_real_distribution<float> smallDetail(-20.0f, 20.0f);
    // Emulated 32-bit runs are a hundred times slower, and x87 is where rounding could differ.
    const int32_t count = std::getenv("VENTHRA_TEST_CPU") ? 50000 : 500000;
    for (int32_t i = 0; i < count; ++i) {
        auto& luma = (i % 2 == 0) ? anyLuma : videoLuma;
        const auto p = static_cast<float>(luma(random));
        const auto c = static_cast<float>(luma(random));
        const auto n = static_cast<float>(luma(random));
        const float filtered = (i % 3 == 0) ? detail(random) : smallDetail(random);
        ReferenceVector reference(p, c, n);
        const float referenceDetail = reference.coefficients[5];
        ASSERT_EQ(Bits(TemporalDetail(p, c, n)), Bits(referenceDetail))
            << p << " " << c << " " << n;
        ASSERT_EQ(Bits(RebuildCurrent(p, c, n, referenceDetail)),
                  Bits(reference.Rebuilt(referenceDetail)))
            << p << " " << c << " " << n;
        ASSERT_EQ(Bits(RebuildCurrent(p, c, n, filtered)), Bits(reference.Rebuilt(filtered)))
            << p << " " << c << " " << n << " " << filtered;
    }
}

constexpr int32_t kWidth = 64, kHeight = 32;
constexpr int32_t kMargin = 8;  // the frame's edges meet the zeros beyond them

bool Interior(int32_t x, int32_t y) {
    return x >= kMargin && x < kWidth - kMargin && y >= kMargin && y < kHeight - kMargin;
}

// The round trip may bring a value back a hair closer to zero, which truncation makes one step.
bool KeptUpToRoundTrip(int16_t now, int16_t was) {
    const int32_t towardZero = was > 0 ? was - 1 : (was < 0 ? was + 1 : was);
    return now == was || now == towardZero;
}

// Current frames of 100 +- 10 in some pattern between flat frames of 100. The 2-D filter takes
// out what alternates both along rows and down columns, and keeps what is constant along
// either.
struct PatternCase {
    const char* name;
    int32_t (*sign)(int32_t x, int32_t y);
    bool removed;
};

const PatternCase kPatternCases[] = {
    {"Checkerboard", [](int32_t x, int32_t y) { return ((x + y) & 1) ? -1 : 1; }, true},
    {"ConstantDownColumns", [](int32_t x, int32_t) { return (x & 1) ? -1 : 1; }, false},
    {"ConstantAlongRows", [](int32_t, int32_t y) { return (y & 1) ? -1 : 1; }, false},
};

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name;
}

class TemporalPatternTest
    : public ::testing::TestWithParam<std::tuple<ProcessorLevel, PatternCase>> {};

TEST_P(TemporalPatternTest, InteriorPixels) {
    const auto& [level, c] = GetParam();
    PassFrames f(kWidth, kHeight, 100, level);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            f.current.at(x, y).luma = static_cast<int16_t>(100 + 10 * c.sign(x, y));
        }
    }
    const Image before = f.current;
    f.Temporal(0, kHeight - 1, 0, kWidth - 1);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (!Interior(x, y)) continue;
            const int16_t was = before.at(x, y).luma;
            const int16_t now = f.Luma(x, y);
            if (c.removed) {
                // 110 -> 103.0025, 90 -> 96.9975: about 0.300 cur + 0.296 prev + 0.404 next.
                ASSERT_EQ(now, was > 100 ? 103 : 96) << "x " << x << " y " << y;
            } else {
                ASSERT_TRUE(KeptUpToRoundTrip(now, was)) << "x " << x << " y " << y << " " << now;
            }
        }
    }
}

class TemporalPassTest : public ::testing::TestWithParam<ProcessorLevel> {};

void FillCheckerboard(Image& image, int32_t fromX, int32_t toX, int32_t fromY, int32_t toY) {
    for (int32_t y = fromY; y <= toY; ++y) {
        for (int32_t x = fromX; x <= toX; ++x) {
            image.at(x, y).luma = static_cast<int16_t>(((x + y) & 1) ? 90 : 110);
        }
    }
}

TEST_P(TemporalPassTest, StillSceneKeepsItsLuma) {
    PassFrames f(kWidth, kHeight, 0, GetParam());
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> luma(-2000, 6000);
    for (YcPixel& p : f.current.pixels) p.luma = static_cast<int16_t>(luma(random));
    f.previous = f.current;
    f.next = f.current;
    const Image before = f.current;
    f.Temporal(0, kHeight - 1, 0, kWidth - 1);
    int32_t unchanged = 0;
    for (size_t i = 0; i < before.pixels.size(); ++i) {
        const int16_t was = before.pixels[i].luma;
        const int16_t now = f.current.pixels[i].luma;
        ASSERT_TRUE(KeptUpToRoundTrip(now, was)) << i << ": " << was << " -> " << now;
        if (now == was) ++unchanged;
    }
    EXPECT_GT(unchanged, static_cast<int32_t>(before.pixels.size()) / 2);
}

// Pixels outside the region keep everything; their detail values still reach the filtered
// values inside, near the region's border.
TEST_P(TemporalPassTest, RegionBoundsTheWritesNotTheFilter) {
    PassFrames whole(kWidth, kHeight, 100, GetParam());
    FillCheckerboard(whole.current, 0, kWidth - 1, 0, kHeight - 1);
    for (size_t i = 0; i < whole.current.pixels.size(); ++i) {
        whole.current.pixels[i].chroma1 = static_cast<int16_t>(i * 3);
        whole.current.pixels[i].chroma2 = static_cast<int16_t>(i * 5);
    }
    const Image before = whole.current;
    const Image previous = whole.previous;
    const Image next = whole.next;
    whole.Temporal(8, 23, 16, 47);

    PassFrames inside(kWidth, kHeight, 100, GetParam());
    FillCheckerboard(inside.current, 16, 47, 8, 23);
    inside.Temporal(8, 23, 16, 47);

    bool outsideMatters = false;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const YcPixel& now = whole.current.at(x, y);
            const YcPixel& was = before.at(x, y);
            EXPECT_EQ(now.chroma1, was.chroma1);
            EXPECT_EQ(now.chroma2, was.chroma2);
            const bool inRegion = y >= 8 && y <= 23 && x >= 16 && x <= 47;
            if (!inRegion) {
                EXPECT_EQ(now.luma, was.luma) << "x " << x << " y " << y;
            } else if (now.luma != inside.Luma(x, y)) {
                outsideMatters = true;
            }
        }
    }
    EXPECT_EQ(whole.Luma(30, 15), 96);
    EXPECT_EQ(whole.Luma(31, 15), 103);
    EXPECT_TRUE(outsideMatters);
    EXPECT_TRUE(SameImage(whole.previous, previous));
    EXPECT_TRUE(SameImage(whole.next, next));
}

// Through the frame entry, temporal pass alone: the first frame's vector is next x4, cur,
// next x3 and the last frame's prev x4, cur, prev x3. The test host answers frames outside the
// clip with the nearest frame, here the current frame itself, which would leave the
// checkerboard nearly untouched if it were used.
TEST_P(TemporalPassTest, FirstAndLastFrameUseTheirOneNeighbour) {
    WorkingBuffers workspace{};
    CreateWorkspace(&workspace, GetParam());
    {
        TestHost host(kWidth, kHeight, 3);
        host.checks[check::removeHorizontal] = 0;
        host.checks[check::removeVertical] = 0;
        host.checks[check::removeTemporal] = 1;
        host.tracks[track::rangeRight] = 1007;
        for (Image& image : host.inputs) {
            for (YcPixel& p : image.pixels) p.luma = 100;
        }
        FillCheckerboard(host.inputs[0], 0, kWidth - 1, 0, kHeight - 1);
        FillCheckerboard(host.inputs[2], 0, kWidth - 1, 0, kHeight - 1);
        auto entry = [&workspace](FilterInstance* instance, FrameProcInfo* info) {
            return ProcessFrame(workspace, instance, info);
        };
        for (int32_t frame : {0, 2}) {
            ASSERT_EQ(host.Run(frame, entry), 1);
            for (int32_t y = kMargin; y < kHeight - kMargin; ++y) {
                for (int32_t x = kMargin; x < kWidth - kMargin; ++x) {
                    ASSERT_EQ(host.current.at(x, y).luma, ((x + y) & 1) ? 96 : 103)
                        << "frame " << frame << " x " << x << " y " << y;
                }
            }
        }
    }
    DestroyWorkspace(&workspace);
}

// The pass written the slow, obvious way: every column read in place, the full eight-sample
// reference transforms on lineA and lineB. The pass itself moves columns through scratch in
// blocks and uses cut-down transforms; both must change nothing.
void LiteralTemporalPass(WorkingBuffers& w, ProcessorLevel level, PassFrames& f, int32_t top,
                         int32_t bottom, int32_t left, int32_t right) {
    const KernelSet& k = KernelSetFor(level);
    const int32_t width = f.info.width, height = f.info.height;
    float* lineA = w.lineA.start;
    float* lineB = w.lineB.start;
    float* lineWork = w.lineWork.start;
    auto row = [](const AlignedBlock& plane, int32_t y) { return plane.start + y * 1024; };
    auto fillVector = [&](int32_t x, int32_t y) {
        const float p = f.previous.at(x, y).luma, c = f.current.at(x, y).luma,
                    n = f.next.at(x, y).luma;
        const float vector[8] = {p, p, p, p, c, n, n, n};
        std::memcpy(lineA, vector, sizeof vector);
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            fillVector(x, y);
            D4AnalyzeReference(lineA, 8, lineB);
            row(w.planeA, y)[x] = lineB[5];
        }
        for (int32_t x = width; x < 1024; ++x) row(w.planeA, y)[x] = 0.0f;
    }
    for (int32_t y = 0; y < height; ++y) {
        DelayedAnalysis(k, row(w.planeA, y), row(w.planeB, y), lineWork);
    }
    for (const AlignedBlock* plane : {&w.planeA, &w.planeB}) {
        for (int32_t j = 512; j < 1024; ++j) {
            for (int32_t r = 0; r < 1024; ++r) lineA[r] = r < height ? row(*plane, r)[j] : 0.0f;
            DelayedAnalysis(k, lineA, lineB, lineWork);
            for (int32_t r = 512; r < 1024; ++r) lineA[r] = lineB[r] = 0.0f;
            DelayedSynthesis(k, lineA, lineB, lineWork);
            for (int32_t r = 0; r < height; ++r) row(*plane, r)[j] = lineA[r];
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        DelayedSynthesis(k, row(w.planeA, y), row(w.planeB, y), lineWork);
    }
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left; x <= right; ++x) {
            fillVector(x, y);
            D4AnalyzeReference(lineA, 8, lineB);
            lineB[5] = row(w.planeA, y)[x];
            D4SynthesizeReference(lineB, lineB + 4, 4, lineA);
            f.current.at(x, y).luma = LumaFromSample(lineA[4]);
        }
    }
}

TEST_P(TemporalPassTest, MatchesTheAlgorithmStepByStep) {
    struct Size {
        int32_t width, height, top, bottom, left, right;
    };
    // A height below the column block, and not dividing 512, leaves partial blocks; columns
    // longer than half a plane row must still come back as if read in place.
    const Size sizes[] = {{48, 6, 1, 4, 3, 40}, {64, 40, 5, 30, 9, 50}, {16, 600, 2, 597, 1, 14}};
    std::mt19937 random(99);
    std::uniform_int_distribution<int32_t> luma(-500, 4500);
    for (const Size& size : sizes) {
        PassFrames pass(size.width, size.height, 0, GetParam());
        for (Image* image : {&pass.previous, &pass.current, &pass.next}) {
            for (YcPixel& p : image->pixels) p.luma = static_cast<int16_t>(luma(random));
        }
        PassFrames literal(size.width, size.height, 0, GetParam());
        literal.previous = pass.previous;
        literal.current = pass.current;
        literal.next = pass.next;
        literal.info.pixels = literal.current.pixels.data();

        pass.Temporal(size.top, size.bottom, size.left, size.right);
        LiteralTemporalPass(literal.workspace, GetParam(), literal, size.top, size.bottom,
                            size.left, size.right);
        EXPECT_TRUE(SameImage(pass.current, literal.current)) << size.width << "x" << size.height;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, TemporalPassTest, ::testing::ValuesIn(LevelsToTest()),
                         [](const auto& info) { return LevelTestName(info.param); });
INSTANTIATE_TEST_SUITE_P(Cases, TemporalPatternTest,
                         ::testing::Combine(::testing::ValuesIn(LevelsToTest()),
                                            ::testing::ValuesIn(kPatternCases)),
                         [](const auto& info) {
                             return LevelTestName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace venthra::testing
