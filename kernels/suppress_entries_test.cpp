// The suppression entry of every level this processor runs, against the reference, at every
// count it accepts up to 1024, with guards around the line, the scratch line and the
// threshold block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame/workspace.h"
#include "kernels/kernels.h"
#include "testing/kernel_harness.h"
#include "testing/levels.h"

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
        contract = ContractOf(Slot::SuppressDotPattern, level);
    }

    // Runs the entry on the band (lower half random), checks everything around it against the
    // entry's footprint and returns the band it left.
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
        const Footprint& footprint = contract.footprint;
        const int32_t n = 2 * count;
        for (int32_t i = 0; i < n * footprint.writes.begin / 2; ++i) {
            if (Bits(line.data()[i]) != Bits(lower[i])) {
                ADD_FAILURE() << where << ": lower half changed at " << i;
                break;
            }
        }
        EXPECT_EQ(buffers.lineWork.FirstDamagedGuard(), -1) << where;
        for (int32_t i = ElementsUpTo(footprint.lineWork, n); i < kLineLength; ++i) {
            if (Bits(buffers.lineWork.data()[i]) != kCanaryBits) {
                ADD_FAILURE() << where << ": lineWork[" << i << "] written";
                break;
            }
        }
        // The threshold block: only the three threshold vectors, and only by an entry that says so.
        EXPECT_EQ(buffers.thresholdBlock.FirstDamagedGuard(), -1) << where;
        const float* block = buffers.thresholdBlock.data();
        for (int32_t i = 0; i < kThresholdBlockFloats; ++i) {
            const int32_t lane = i % 4, vector = i - lane;
            uint32_t want = kCanaryBits;
            if (footprint.thresholdVectors) {
                if (vector == kThresholdVector0) want = Bits(t.t1);
                if (vector == kThresholdVector1) want = Bits(t.t2);
                if (vector == kThresholdVector2) want = Bits(t.t3);
            }
            EXPECT_EQ(Bits(block[i]), want) << where << ": threshold block float " << i;
        }

        Outcome outcome;
        outcome.band.assign(line.data() + count, line.data() + 2 * count);
        for (int32_t k = 0; k < count; ++k) outcome.zeroed += band[k] != outcome.band[k];
        return outcome;
    }

    ProcessorLevel level{};
    KernelContract contract{};
};

// On bands without a zero both forms follow the same rules, so every entry must give the
// reference's band bit for bit.
TEST_P(SuppressEntries, MatchTheReferenceAtEveryCount) {
    for (int32_t count = 1; count <= kLargestCount; ++count) {
        if (!Accepts(contract, 2 * count)) continue;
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

// Bands sprinkled with +0.0 and -0.0, where the forms part ways: an entry that takes a zero's
// sign from its sign bit follows that rule, every other entry the reference.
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
        if (contract.agreement == Agreement::ExactSaveSignedZeros) {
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

INSTANTIATE_TEST_SUITE_P(Table, SuppressEntries, ::testing::ValuesIn(AllLevels()),
                         [](const ::testing::TestParamInfo<ProcessorLevel>& info) {
                             return LevelTestName(info.param);
                         });

}  // namespace
}  // namespace venthra
