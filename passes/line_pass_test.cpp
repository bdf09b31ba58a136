// The line pass on small frames. The fixtures put a period-4 dot pattern (1000 +- 200) into one
// line on a flat 1000 background with flat neighbouring frames; where the pass writes, such a
// pixel comes back as about 1000, where it does not, it keeps 1200 or 800.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <tuple>

#include "core/settings.h"
#include "host/frame_entry.h"
#include "kernels/luma_sample.h"
#include "testing/pass_fixture.h"

namespace venthra::testing {
namespace {

constexpr int16_t kBase = 1000;
constexpr int16_t kAmplitude = 200;

bool Filtered(int16_t luma) {
    return std::abs(luma - kBase) <= 2;
}

class LinePassTest : public ::testing::TestWithParam<ProcessorLevel> {};

TEST_P(LinePassTest, WritesOnlyLumaInsideTheRegion) {
    PassFrames f(64, 16, kBase, GetParam());
    DotRow(f.current, 8, kBase, kAmplitude, 0, 63);
    for (size_t i = 0; i < f.current.pixels.size(); ++i) {
        f.current.pixels[i].chroma1 = static_cast<int16_t>(i);
        f.current.pixels[i].chroma2 = static_cast<int16_t>(-static_cast<int32_t>(i));
    }
    const Image before = f.current;
    const Image previous = f.previous;
    const Image next = f.next;

    f.Horizontal(8, 8, 16, 47);

    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const YcPixel& now = f.current.at(x, y);
            const YcPixel& was = before.at(x, y);
            EXPECT_EQ(now.chroma1, was.chroma1);
            EXPECT_EQ(now.chroma2, was.chroma2);
            if (y == 8 && x >= 16 && x <= 47) {
                EXPECT_TRUE(Filtered(now.luma)) << "x " << x << " luma " << now.luma;
            } else {
                EXPECT_EQ(now.luma, was.luma) << "x " << x << " y " << y;
            }
        }
    }
    EXPECT_TRUE(SameImage(f.previous, previous));
    EXPECT_TRUE(SameImage(f.next, next));
}

TEST_P(LinePassTest, EmptyLineRangeLeavesTheFrame) {
    PassFrames f(64, 16, kBase, GetParam());
    for (int32_t y = 0; y < 16; ++y) DotRow(f.current, y, kBase, kAmplitude, 0, 63);
    const Image before = f.current;
    f.Horizontal(9, 8, 0, 63);
    f.Vertical(0, 15, 40, 39);
    EXPECT_TRUE(SameImage(f.current, before));
}

// The region limits what is written, not what is transformed: the values inside are the same
// as with the whole row as region, and change when only pixels outside the region change.
TEST_P(LinePassTest, WholeLineEntersTheTransform) {
    PassFrames region(64, 16, kBase, GetParam());
    DotRow(region.current, 8, kBase, kAmplitude, 0, 63);
    region.Horizontal(8, 8, 16, 47);

    PassFrames whole(64, 16, kBase, GetParam());
    DotRow(whole.current, 8, kBase, kAmplitude, 0, 63);
    whole.Horizontal(8, 8, 0, 63);

    PassFrames flatOutside(64, 16, kBase, GetParam());
    DotRow(flatOutside.current, 8, kBase, kAmplitude, 16, 47);
    flatOutside.Horizontal(8, 8, 16, 47);

    bool outsideMatters = false;
    for (int32_t x = 16; x <= 47; ++x) {
        EXPECT_EQ(region.Luma(x, 8), whole.Luma(x, 8)) << "x " << x;
        if (region.Luma(x, 8) != flatOutside.Luma(x, 8)) outsideMatters = true;
    }
    EXPECT_TRUE(outsideMatters);
}

// The line is zero-filled to 1024 samples, and the transforms treat it as one period: a row
// that ends at column 63 filters exactly like the same row followed by pixels of luma 0.
TEST_P(LinePassTest, LineIsZeroFilled) {
    PassFrames shortRow(64, 16, kBase, GetParam());
    DotRow(shortRow.current, 8, kBase, kAmplitude, 0, 63);
    shortRow.Horizontal(8, 8, 0, 63);

    PassFrames zerosAfter(96, 16, kBase, GetParam());
    DotRow(zerosAfter.current, 8, kBase, kAmplitude, 0, 63);
    for (int32_t x = 64; x < 96; ++x) zerosAfter.current.at(x, 8).luma = 0;
    zerosAfter.Horizontal(8, 8, 0, 63);

    for (int32_t x = 0; x < 64; ++x) {
        EXPECT_EQ(shortRow.Luma(x, 8), zerosAfter.Luma(x, 8)) << "x " << x;
    }
    EXPECT_NE(shortRow.Luma(0, 8), kBase + kAmplitude) << "the wrap reaches the first pixels";
}

// One dotted pixel (column 24 of row 8, luma 1200) and what its neighbours in time and across
// the line hold there.
struct WriteRuleCase {
    const char* name;
    int16_t previous, next, above, below;
    int16_t spatial, temporal;
    bool written;
};

const WriteRuleCase kWriteRuleCases[] = {
    {"AllTestsPass", 1000, 1000, 1000, 1000, 150, 50, true},
    {"PreviousDiffersByExactlyTheThreshold", 1150, 1000, 1000, 1000, 150, 50, false},
    {"PreviousDiffersByOneMore", 1149, 1000, 1000, 1000, 150, 50, true},
    {"NextDiffersByExactlyTheThreshold", 1000, 1250, 1000, 1000, 150, 50, false},
    {"NextDiffersByOneMore", 1000, 1251, 1000, 1000, 150, 50, true},
    {"NextEqualsCurrent", 1000, 1200, 1000, 1000, 150, 50, false},
    {"PreviousEqualsCurrent", 1200, 1000, 1000, 1000, 150, 50, false},
    {"BothAcrossDifferByExactlyTheThreshold", 1000, 1000, 1050, 1350, 150, 50, false},
    {"OnlyAboveDiffersByMore", 1000, 1000, 1049, 1200, 150, 50, true},
    {"OnlyBelowDiffersByMore", 1000, 1000, 1200, 1351, 150, 50, true},
    // A slider value of 65535 arrives as -1 and is sign-extended: every difference exceeds it.
    {"NegativeTemporalThreshold", 1200, 1200, 1000, 1000, 150, -1, true},
    {"NegativeSpatialThreshold", 1000, 1000, 1200, 1200, -1, 50, true},
};

void PrintTo(const WriteRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class LineWriteRuleTest
    : public ::testing::TestWithParam<std::tuple<ProcessorLevel, WriteRuleCase>> {};

TEST_P(LineWriteRuleTest, DecidesTheProbePixel) {
    const auto& [level, c] = GetParam();
    PassFrames f(64, 16, kBase, level);
    DotRow(f.current, 8, kBase, kAmplitude, 0, 63);
    ASSERT_EQ(f.Luma(24, 8), 1200);
    f.previous.at(24, 8).luma = c.previous;
    f.next.at(24, 8).luma = c.next;
    f.current.at(24, 7).luma = c.above;
    f.current.at(24, 9).luma = c.below;

    f.Horizontal(8, 8, 0, 63, c.spatial, c.temporal);

    if (c.written) {
        EXPECT_TRUE(Filtered(f.Luma(24, 8))) << f.Luma(24, 8);
    } else {
        EXPECT_EQ(f.Luma(24, 8), 1200);
    }
    EXPECT_TRUE(Filtered(f.Luma(26, 8))) << "a pixel with no special neighbours";
}

// The first and last line have one neighbour across the line, which then stands for both.
struct EdgeLineCase {
    const char* name;
    int32_t line;    // the dotted line, the only one in the region
    int32_t copyAt;  // a line that holds the same dots (so it does not differ), or -1
    bool written;
};

const EdgeLineCase kEdgeLineCases[] = {
    {"FirstLineNextLineDiffers", 0, -1, true},     {"FirstLineNextLineEqual", 0, 1, false},
    {"LastLinePreviousLineDiffers", 15, -1, true}, {"LastLinePreviousLineEqual", 15, 14, false},
    {"InnerLineOneNeighbourEqual", 7, 8, true},
};

void PrintTo(const EdgeLineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineEdgeTest : public ::testing::TestWithParam<std::tuple<ProcessorLevel, EdgeLineCase>> {};

TEST_P(LineEdgeTest, HorizontalRows) {
    const auto& [level, c] = GetParam();
    PassFrames f(64, 16, kBase, level);
    DotRow(f.current, c.line, kBase, kAmplitude, 0, 63);
    if (c.copyAt >= 0) DotRow(f.current, c.copyAt, kBase, kAmplitude, 0, 63);
    f.Horizontal(c.line, c.line, 0, 63);
    EXPECT_EQ(Filtered(f.Luma(24, c.line)), c.written) << f.Luma(24, c.line);
}

TEST_P(LineEdgeTest, VerticalColumns) {
    const auto& [level, c] = GetParam();
    PassFrames f(16, 64, kBase, level);
    DotColumn(f.current, c.line, kBase, kAmplitude, 0, 63);
    if (c.copyAt >= 0) DotColumn(f.current, c.copyAt, kBase, kAmplitude, 0, 63);
    f.Vertical(0, 63, c.line, c.line);
    EXPECT_EQ(Filtered(f.Luma(c.line, 24)), c.written) << f.Luma(c.line, 24);
}

// Neighbours across the line are read as the pass has left them. Rows 8, 9 and 10 hold the
// same dots; only rows 8 and 9 are in the region. Row 8 differs from row 7 and is written;
// row 9 differs from nothing but the row 8 just written, so it is written only because the
// pass reads row 8 as it is now.
TEST_P(LinePassTest, ReadsTheLineBeforeAsWritten) {
    PassFrames f(64, 16, kBase, GetParam());
    for (int32_t y = 8; y <= 10; ++y) DotRow(f.current, y, kBase, kAmplitude, 0, 63);
    f.Horizontal(8, 9, 0, 63);
    EXPECT_TRUE(Filtered(f.Luma(24, 8))) << f.Luma(24, 8);
    EXPECT_TRUE(Filtered(f.Luma(24, 9))) << f.Luma(24, 9);
    EXPECT_EQ(f.Luma(24, 10), 1200);
}

// Along columns the pass is the pass along rows on the transposed frame, bit for bit, with
// gather length, neighbour lines and last line all taken from the other dimension.
TEST_P(LinePassTest, VerticalIsHorizontalTransposed) {
    constexpr int32_t kWidth = 48, kHeight = 32;
    PassFrames rows(kWidth, kHeight, kBase, GetParam());
    uint32_t seed = 12345;
    auto noise = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int16_t>((seed >> 16) % 41) - 20;
    };
    for (YcPixel& p : rows.current.pixels) p.luma = static_cast<int16_t>(kBase + noise());
    for (YcPixel& p : rows.previous.pixels) p.luma = static_cast<int16_t>(kBase + noise());
    for (int32_t y : {0, 1, 2, 13, 30, 31}) {
        DotRow(rows.current, y, static_cast<int16_t>(kBase + 10 * y), kAmplitude, 0, kWidth - 1);
    }
    rows.previous.at(20, 13) = rows.current.at(20, 13);

    PassFrames columns(kHeight, kWidth, kBase, GetParam());
    columns.current = Transposed(rows.current, kWidth, kHeight);
    columns.previous = Transposed(rows.previous, kWidth, kHeight);
    columns.next = Transposed(rows.next, kWidth, kHeight);
    columns.info.pixels = columns.current.pixels.data();
    const Image before = rows.current;

    rows.Horizontal(0, kHeight - 1, 4, 43);
    columns.Vertical(4, 43, 0, kHeight - 1);

    EXPECT_FALSE(SameImage(rows.current, before));
    EXPECT_TRUE(SameImage(columns.current, Transposed(rows.current, kWidth, kHeight)));
}

// Through the frame entry with a frame 40 x 15: the passes see 48 x 16. The padding column
// and row belong to the host's buffer: read, never written.
class PaddedFrameTest : public ::testing::TestWithParam<ProcessorLevel> {
protected:
    void SetUp() override {
        CreateWorkspace(&workspace, GetParam());
        host.tracks[track::rangeBottom] = 479;
        host.tracks[track::rangeRight] = 1007;
        host.checks[check::removeHorizontal] = 1;
        host.checks[check::removeVertical] = 0;
        for (Image& image : host.inputs) {
            for (YcPixel& p : image.pixels) p.luma = kBase;
        }
    }
    void TearDown() override { DestroyWorkspace(&workspace); }

    Image Run() {
        host.Run(1, [this](FilterInstance* instance, FrameProcInfo* info) {
            return ProcessFrame(workspace, instance, info);
        });
        return host.current;
    }

    WorkingBuffers workspace{};
    TestHost host{40, 15, 3, 48, 16};
};

TEST_P(PaddedFrameTest, PaddingColumnsReadNeverWritten) {
    DotRow(host.inputs[1], 7, kBase, kAmplitude, 0, 47);
    const Image dotted = Run();
    for (int32_t x = 40; x < 48; ++x) EXPECT_EQ(dotted.at(x, 7).luma, host.inputs[1].at(x, 7).luma);
    EXPECT_TRUE(Filtered(dotted.at(24, 7).luma));

    DotRow(host.inputs[1], 7, kBase, 0, 40, 47);
    const Image flatPadding = Run();
    bool paddingMatters = false;
    for (int32_t x = 32; x < 40; ++x) {
        if (dotted.at(x, 7).luma != flatPadding.at(x, 7).luma) paddingMatters = true;
    }
    EXPECT_TRUE(paddingMatters);
}

// The first frame has no previous frame and the last no next one: each is compared with its
// one neighbour twice. The test host answers frames outside the clip with the current frame
// itself, which would match every pixel and stop every write.
TEST_P(PaddedFrameTest, FirstAndLastFrameCompareWithTheirOneNeighbour) {
    DotRow(host.inputs[0], 5, kBase, kAmplitude, 0, 47);
    DotRow(host.inputs[2], 5, kBase, kAmplitude, 0, 47);
    for (int32_t frame : {0, 2}) {
        host.Run(frame, [this](FilterInstance* instance, FrameProcInfo* info) {
            return ProcessFrame(workspace, instance, info);
        });
        EXPECT_TRUE(Filtered(host.current.at(24, 5).luma))
            << "frame " << frame << ": " << host.current.at(24, 5).luma;
    }
}

// Row 14 is the frame's last row but not the last row of the padded frame: its neighbours
// across the line are row 13 and the padding row 15.
struct PaddingRowCase {
    const char* name;
    bool row13Equal, row15Equal;
    bool written;
};

void PrintTo(const PaddingRowCase& c, std::ostream* os) {
    *os << c.name;
}

class PaddingRowTest : public ::testing::TestWithParam<std::tuple<ProcessorLevel, PaddingRowCase>> {
};

TEST_P(PaddingRowTest, LastFrameRowUsesThePaddingRow) {
    const auto& [level, c] = GetParam();
    WorkingBuffers workspace{};
    CreateWorkspace(&workspace, level);
    {
        TestHost host(40, 15, 3, 48, 16);
        host.checks[check::removeHorizontal] = 1;
        host.checks[check::removeVertical] = 0;
        for (Image& image : host.inputs) {
            for (YcPixel& p : image.pixels) p.luma = kBase;
            // Row 13 may hold the dots in every frame: then it never flickers and stays put.
            if (c.row13Equal) DotRow(image, 13, kBase, kAmplitude, 0, 47);
        }
        DotRow(host.inputs[1], 14, kBase, kAmplitude, 0, 47);
        if (c.row15Equal) DotRow(host.inputs[1], 15, kBase, kAmplitude, 0, 47);
        host.Run(1, [&workspace](FilterInstance* instance, FrameProcInfo* info) {
            return ProcessFrame(workspace, instance, info);
        });
        EXPECT_EQ(host.current.at(24, 13).luma, host.inputs[1].at(24, 13).luma);
        EXPECT_EQ(Filtered(host.current.at(24, 14).luma), c.written)
            << host.current.at(24, 14).luma;
        EXPECT_EQ(host.current.at(24, 15).luma, host.inputs[1].at(24, 15).luma);
    }
    DestroyWorkspace(&workspace);
}

const PaddingRowCase kPaddingRowCases[] = {
    {"RowBeforeEqualPaddingRowDiffers", true, false, true},
    {"PaddingRowEqualRowBeforeDiffers", false, true, true},
    {"BothEqual", true, true, false},
};

struct TruncationCase {
    float sample;
    int16_t luma;
};

TEST(LumaFromSample, TruncatesTowardZeroAndKeepsTheLow16Bits) {
    const TruncationCase cases[] = {
        {99.9f, 99},        {-0.5f, 0},         {-1.5f, -1},
        {3.7f, 3},          {-3.7f, -3},        {999.99994f, 999},
        {4095.0f, 4095},    {5000.7f, 5000},    {-100.2f, -100},
        {32767.9f, 32767},  {32768.0f, -32768}, {70000.5f, 4464},
        {-32769.0f, 32767}, {-70000.0f, -4464}, {1e10f, static_cast<int16_t>(0xE400)},
        {1e30f, 0},         {-1e30f, 0},        {0.0f, 0},
    };
    for (const TruncationCase& c : cases) {
        EXPECT_EQ(LumaFromSample(c.sample), c.luma) << c.sample;
    }
    EXPECT_EQ(LumaFromSample(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(LumaFromSample(std::numeric_limits<float>::quiet_NaN()), 0);
}

auto LevelName = [](const ::testing::TestParamInfo<ProcessorLevel>& info) {
    return LevelTestName(info.param);
};

auto CaseName = [](const auto& info) {
    return LevelTestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
};

INSTANTIATE_TEST_SUITE_P(Levels, LinePassTest, ::testing::ValuesIn(LevelsToTest()), LevelName);
INSTANTIATE_TEST_SUITE_P(Levels, PaddedFrameTest, ::testing::ValuesIn(LevelsToTest()), LevelName);
INSTANTIATE_TEST_SUITE_P(Cases, LineWriteRuleTest,
                         ::testing::Combine(::testing::ValuesIn(LevelsToTest()),
                                            ::testing::ValuesIn(kWriteRuleCases)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, LineEdgeTest,
                         ::testing::Combine(::testing::ValuesIn(LevelsToTest()),
                                            ::testing::ValuesIn(kEdgeLineCases)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, PaddingRowTest,
                         ::testing::Combine(::testing::ValuesIn(LevelsToTest()),
                                            ::testing::ValuesIn(kPaddingRowCases)),
                         CaseName);

}  // namespace
}  // namespace venthra::testing
