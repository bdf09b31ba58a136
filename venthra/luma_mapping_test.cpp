#include "venthra/luma_mapping.h"

#include <gtest/gtest.h>

#include <vector>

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

// The row conversions, vector forms or not, give the tables' value for every code and every
// 16-bit luma word, at every depth and range, in rows of every length up to two vectors (so
// that each tail length meets the table path after the vector one).
TEST(LumaRows, GiveTheTablesValuesForEveryInput) {
    for (int bits = 8; bits <= 16; ++bits) {
        for (bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (full ? " full" : " limited"));
            const LumaTables tables = MakeLumaTables(MakeLumaScale(bits, full));
            const int32_t codeCount = 1 << bits;
            // Codes with bits above the depth set too: they are masked off, as by the table.
            std::vector<uint16_t> codes16(static_cast<size_t>(codeCount) * 2);
            for (size_t i = 0; i < codes16.size(); ++i) {
                codes16[i] = static_cast<uint16_t>(i % 2 == 0 ? i / 2 : (i / 2) | 0xF000u);
            }
            std::vector<int16_t> luma(codes16.size());
            if (bits == 8) {
                std::vector<uint8_t> codes8(codes16.begin(), codes16.end());
                CodesToLumaRow(tables, codes8.data(), static_cast<int32_t>(codes8.size()),
                               luma.data());
            } else {
                CodesToLumaRow(tables, codes16.data(), static_cast<int32_t>(codes16.size()),
                               luma.data());
            }
            for (size_t i = 0; i < codes16.size(); ++i) {
                ASSERT_EQ(luma[i], tables.toLuma[codes16[i] & (codeCount - 1)]) << codes16[i];
            }
            std::vector<int16_t> words(65536);
            for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int16_t>(i);
            std::vector<uint16_t> back(words.size());
            if (bits == 8) {
                std::vector<uint8_t> back8(words.size());
                LumaToCodesRow(tables, words.data(), static_cast<int32_t>(words.size()),
                               back8.data());
                back.assign(back8.begin(), back8.end());
            } else {
                LumaToCodesRow(tables, words.data(), static_cast<int32_t>(words.size()),
                               back.data());
            }
            for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(back[i], tables.toCode[i]) << i;
            // Short rows: every length around the vector width, at an odd start.
            for (int32_t length = 0; length <= 33; ++length) {
                std::vector<int16_t> part(static_cast<size_t>(length), -7);
                CodesToLumaRow(tables, codes16.data() + 3, length, part.data());
                for (int32_t i = 0; i < length; ++i) {
                    ASSERT_EQ(part[i], tables.toLuma[codes16[3 + i] & (codeCount - 1)]);
                }
                std::vector<uint16_t> partBack(static_cast<size_t>(length) + 1, 0xABCD);
                LumaToCodesRow(tables, words.data() + 65000, length, partBack.data());
                for (int32_t i = 0; i < length; ++i) {
                    ASSERT_EQ(partBack[i], tables.toCode[65000 + i]);
                }
                ASSERT_EQ(partBack[length], 0xABCD) << "written past the row";
            }
        }
    }
}

// Where the processor has the vector forms, the scales of ordinary video use them (each is
// taken only after it gave every table entry, so a regression would fall back silently).
TEST(LumaRows, OrdinaryScalesRunAsVectorsWhereTheProcessorCan) {
    const LumaTables probe = MakeLumaTables(MakeLumaScale(8, false));
    if (!probe.vector.lumaToCodes) GTEST_SKIP() << "no vector forms on this processor";
    struct Case {
        int bits;
        bool full;
    };
    for (const Case& c : {Case{8, false}, Case{10, false}, Case{12, false}, Case{16, false},
                          Case{8, true}, Case{10, true}}) {
        const LumaTables tables = MakeLumaTables(MakeLumaScale(c.bits, c.full));
        EXPECT_TRUE(tables.vector.codesToLuma) << c.bits << (c.full ? " full" : " limited");
        EXPECT_TRUE(tables.vector.lumaToCodes) << c.bits << (c.full ? " full" : " limited");
    }
    const LumaTables tablesOnly = MakeLumaTables(MakeLumaScale(8, false), false);
    EXPECT_FALSE(tablesOnly.vector.codesToLuma || tablesOnly.vector.lumaToCodes);
}

// Likewise the AVX-512 forms where the processor runs them: the usual depths and ranges
// convert in both directions with them, not with the narrower forms they fall back to.
TEST(LumaRows, OrdinaryScalesRunAsAvx512WhereTheProcessorCan) {
    const LumaTables probe = MakeLumaTables(MakeLumaScale(8, false));
    if (!probe.vector.lumaToCodesAvx512) {
        GTEST_SKIP() << "no AVX-512 forms on this processor";
    }
    struct Case {
        int bits;
        bool full;
    };
    for (const Case& c :
         {Case{8, false}, Case{10, false}, Case{12, false}, Case{8, true}, Case{10, true}}) {
        const LumaTables tables = MakeLumaTables(MakeLumaScale(c.bits, c.full));
        EXPECT_TRUE(tables.vector.codesToLumaAvx512) << c.bits << (c.full ? " full" : " limited");
        EXPECT_TRUE(tables.vector.lumaToCodesAvx512) << c.bits << (c.full ? " full" : " limited");
    }
}

}  // namespace
}  // namespace venthra
