// The suppression entry of every level this processor runs, against the reference, at every
// count it accepts up to 1024, with guards around the line, the scratch line and the
// threshold block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame/workspace.h"
#include "kernels/kernel_harness.h"
#include "kernels/kernels.h"

namespace venthra {
namespace {

using namespace harness;

constexpr int32_t kLargestCount = 1024;

struct Thresholds {
    float t1, t2, t3;
};
// Dot scales 1 (the default), 0.2 and 10.
constexpr Thresholds kThresholdSets[] = {{340, 250, 600}, {68, 50, 120}, {3400, 2500, 6000}};

// What a band looks like after the SSE form: the reference's rules with the SSE form's sign
// test (the sign bit of the exclusive or, so that +0.0 is positive and -0.0 negative).
std::vector<float> SignBitModel(const float* d, int32_t n, const Thresholds& t) {
    auto same = [](float x, float y) { return ((Bits(x) ^ Bits(y)) & 0x80000000u) == 0; };
    auto close = [](float x, float y, float limit) {
        const float difference = y - x;
        return std::fabs(difference) < limit;
    };
    auto pattern = [&](int32_t k, int32_t s) {
        const float x = d[k];
        return same(x, d[k + 4 * s]) && close(x, d[k + 4 * s], t.t1) && same(x, d[k + 2 * s]) &&
               close(x, d[k + 2 * s], t.t2) && !same(x, d[k + s]) && close(x, d[k + s], t.t3) &&
               !same(x, d[k + 3 * s]);
    };
    std::vector<float> out(d, d + n);
    for (int32_t k = 0; k < n; ++k) {
        if ((k <= n - 5 && pattern(k, 1)) || (k >= 4 && pattern(k, -1))) out[k] = 0.0f;
    }
    return out;
}

struct Outcome {
    std::vector<float> band;
    int32_t zeroed = 0;
};

class SuppressEntries : public ::testing::TestWithParam<ProcessorLevel> {
protected:
    void SetUp() override {
        level = GetParam();
        if (!ProcessorRuns(level)) {
            GTEST_SKIP() << "this processor does not run " << ProcessorLevelName(level);
        }
    }

    // Runs the entry on the band (lower half random), checks everything around it and returns
    // the band it left.
    Outcome Run(const std::vector<float>& band, const Thresholds& t, const std::string& where) {
        const int32_t count = static_cast<int32_t>(band.size());
        GuardedBuffer line(2 * count);
        FillLine(LineKind::Random, count, line.data(), count);
        std::copy(band.begin(), band.end(), line.data() + count);
        const std::vector<float> lower(line.data(), line.data() + count);
        SuppressBuffers buffers;

        RunSuppress(level, count, line.data(), t.t1, t.t2, t.t3, buffers.scratch());

        EXPECT_TRUE(X87StackIsEmpty()) << where;
        EXPECT_EQ(line.FirstDamagedGuard(), -1) << where << ": write outside the line";
        for (int32_t i = 0; i < count; ++i) {
            if (Bits(line.data()[i]) != Bits(lower[i])) {
                ADD_FAILURE() << where << ": lower half changed at " << i;
                break;
            }
        }
        // The scratch line: only lineWork[0 .. count-1] may change.
        EXPECT_EQ(buffers.lineWork.FirstDamagedGuard(), -1) << where;
        for (int32_t i = count; i < kLineLength; ++i) {
            if (Bits(buffers.lineWork.data()[i]) != kCanaryBits) {
                ADD_FAILURE() << where << ": lineWork[" << i << "] written";
                break;
            }
        }
        // The threshold block: the SSE form fills its three vectors, nobody writes elsewhere.
        EXPECT_EQ(buffers.thresholdBlock.FirstDamagedGuard(), -1) << where;
        const float* block = buffers.thresholdBlock.data();
        for (int32_t i = 0; i < kThresholdBlockFloats; ++i) {
            const int32_t lane = i % 4, vector = i - lane;
            uint32_t want = kCanaryBits;
            if (level == LevelSse && vector == kThresholdVector0) want = Bits(t.t1);
            if (level == LevelSse && vector == kThresholdVector1) want = Bits(t.t2);
            if (level == LevelSse && vector == kThresholdVector2) want = Bits(t.t3);
            EXPECT_EQ(Bits(block[i]), want) << where << ": threshold block float " << i;
        }

        Outcome outcome;
        outcome.band.assign(line.data() + count, line.data() + 2 * count);
        for (int32_t k = 0; k < count; ++k) outcome.zeroed += band[k] != outcome.band[k];
        return outcome;
    }

    ProcessorLevel level{};
};

// On bands without a zero both forms follow the same rules, so every entry must give the
// reference's band bit for bit.
TEST_P(SuppressEntries, MatchTheReferenceAtEveryCount) {
    for (int32_t count = 32; count <= kLargestCount; count += 32) {
        for (const Thresholds& t : kThresholdSets) {
            std::vector<float> band(count);
            FillDotBand(count, band.data(), count);
            const std::string where = std::string(ProcessorLevelName(level)) +
                                      ", count = " + std::to_string(count) +
                                      ", T1 = " + std::to_string(t.t1);

            std::vector<float> expected(2 * count);
            std::copy(band.begin(), band.end(), expected.begin() + count);
            SuppressBuffers referenceBuffers;
            SuppressDotPatternReference(count, expected.data(), t.t1, t.t2, t.t3,
                                        referenceBuffers.scratch());

            const Outcome got = Run(band, t, where);
            for (int32_t k = 0; k < count; ++k) {
                if (Bits(got.band[k]) != Bits(expected[count + k])) {
                    ADD_FAILURE() << where << ": d[" << k << "] = " << got.band[k] << ", reference "
                                  << expected[count + k];
                    break;
                }
            }
            if (&t == &kThresholdSets[0]) {
                // The band must exercise both outcomes for the comparison to mean anything.
                EXPECT_GT(got.zeroed, 0) << where;
                EXPECT_LT(got.zeroed, count) << where;
            }
            if (HasFailure()) return;
        }
    }
}

// Bands sprinkled with +0.0 and -0.0, where the forms part ways: the SSE entry follows the
// sign-bit rule, every other entry the reference.
TEST_P(SuppressEntries, CountZerosByTheirFormsRule) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int32_t count : {32, 96, 512}) {
        std::vector<float> band(count);
        FillDotBand(count + 1, band.data(), count);
        for (float& v : band) {
            const int roll = percent(random);
            if (roll < 15) v = 0.0f;
            if (roll >= 15 && roll < 30) v = -0.0f;
        }
        const Thresholds t = kThresholdSets[0];
        const std::string where =
            std::string(ProcessorLevelName(level)) + ", count = " + std::to_string(count);

        std::vector<float> expected;
        if (level == LevelSse) {
            expected = SignBitModel(band.data(), count, t);
        } else {
            std::vector<float> line(2 * count);
            std::copy(band.begin(), band.end(), line.begin() + count);
            SuppressBuffers buffers;
            SuppressDotPatternReference(count, line.data(), t.t1, t.t2, t.t3, buffers.scratch());
            expected.assign(line.begin() + count, line.end());
        }
        const Outcome got = Run(band, t, where);
        for (int32_t k = 0; k < count; ++k) {
            if (Bits(got.band[k]) != Bits(expected[k])) {
                ADD_FAILURE() << where << ": d[" << k << "] = " << got.band[k] << ", expected "
                              << expected[k];
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SuppressEntries,
                         ::testing::Values(LevelScalar, Level3DNow, LevelSse),
                         [](const ::testing::TestParamInfo<ProcessorLevel>& info) {
                             return std::string(ProcessorLevelName(info.param));
                         });

// The 32-bit tests run once per emulated processor model; make sure each model really reaches
// the levels it is there for, so that no vector form is skipped unnoticed.
TEST(KernelHarness, ReachesTheLevelsOfTheProcessorModel) {
    const char* model = std::getenv("VENTHRA_TEST_CPU");
    if (model == nullptr) GTEST_SKIP() << "not run on an emulated processor model";
    const std::string cpu = model;
    std::vector<ProcessorLevel> expected;
    if (cpu == "pentium2") expected = {LevelScalar};
    if (cpu == "pentium3") expected = {LevelScalar, LevelSse};
    if (cpu.rfind("athlon,-sse", 0) == 0) expected = {LevelScalar, Level3DNow};
    if (cpu == "phenom") expected = {LevelScalar, Level3DNow, LevelSse};
    if (expected.empty()) GTEST_SKIP() << "no expectation for " << cpu;
    EXPECT_EQ(LevelsThisProcessorRuns(), expected) << cpu;
}

}  // namespace
}  // namespace venthra
