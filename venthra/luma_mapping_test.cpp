#include "venthra/luma_mapping.h"

#include <gtest/gtest.h>

namespace venthra {
namespace {

TEST(FloorDivide, RoundsTowardMinusInfinity) {
    EXPECT_EQ(FloorDivide(7, 2), 3);
    EXPECT_EQ(FloorDivide(-7, 2), -4);
    EXPECT_EQ(FloorDivide(-8, 2), -4);
    EXPECT_EQ(FloorDivide(0, 5), 0);
    EXPECT_EQ(FloorDivide(-1, 438), -1);
}

// Every code of every depth and range must come back unchanged, through the formulas and
// through the tables the pipeline uses.
TEST(LumaMapping, EveryCodeRoundTrips) {
    for (int bits : {8, 10, 12}) {
        for (bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (full ? " full" : " limited"));
            const LumaScale scale = MakeLumaScale(bits, full);
            const LumaTables tables = MakeLumaTables(scale);
            for (int64_t code = 0; code < (int64_t{1} << bits); ++code) {
                const int32_t luma = CodeToLuma(scale, code);
                ASSERT_EQ(LumaToCode(scale, luma), code);
                ASSERT_EQ(tables.toLuma[code], luma);
                ASSERT_EQ(tables.toCode[static_cast<uint16_t>(tables.toLuma[code])], code);
            }
        }
    }
}

TEST(LumaMapping, BlackAndWhiteLandOnTheFilterScale) {
    struct Case {
        int bits;
        bool full;
        int64_t black, white;
    };
    for (const Case& c :
         {Case{8, false, 16, 235}, Case{10, false, 64, 940}, Case{12, false, 256, 3760},
          Case{8, true, 0, 255}, Case{10, true, 0, 1023}, Case{12, true, 0, 4095}}) {
        const LumaScale scale = MakeLumaScale(c.bits, c.full);
        EXPECT_EQ(CodeToLuma(scale, c.black), 0) << c.bits;
        EXPECT_EQ(CodeToLuma(scale, c.white), 4096) << c.bits;
    }
    // Below black goes negative, floor and not truncation: 8-bit code 0 is -298.75 -> -299.
    EXPECT_EQ(CodeToLuma(MakeLumaScale(8, false), 0), -299);
}

TEST(LumaMapping, FilteredValuesAreClampedToTheCodeRange) {
    const LumaScale scale = MakeLumaScale(8, false);
    EXPECT_EQ(LumaToCode(scale, -32768), 0);
    EXPECT_EQ(LumaToCode(scale, 32767), 255);
    EXPECT_EQ(LumaToCode(scale, 4095 - 0), 235);  // range display of black
    const LumaTables tables = MakeLumaTables(MakeLumaScale(10, false));
    EXPECT_EQ(tables.toCode[static_cast<uint16_t>(int16_t{-5000})], 0);
    EXPECT_EQ(tables.toCode[static_cast<uint16_t>(int16_t{30000})], 1023);
}

TEST(LumaMapping, ChromaInversionAboutNeutral) {
    EXPECT_EQ(InvertChroma(8, 128), 128);
    EXPECT_EQ(InvertChroma(8, 16), 240);
    EXPECT_EQ(InvertChroma(8, 0), 255);  // 256 clamps
    EXPECT_EQ(InvertChroma(10, 512), 512);
    EXPECT_EQ(InvertChroma(12, 100), 3996);
}

}  // namespace
}  // namespace venthra
