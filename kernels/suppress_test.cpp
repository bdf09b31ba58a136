// The suppression rules, case by case, for both forms: where they agree and where the sign of
// a zero makes them differ.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels/kernels.h"
#include "testing/kernel_harness.h"

namespace venthra {
namespace {

using harness::Bits;
using harness::GuardedBuffer;
using harness::SuppressBuffers;

constexpr float kT1 = 340.0f, kT2 = 250.0f, kT3 = 600.0f;  // dotThreshold 5
constexpr int32_t kCount = 32;

struct Override {
    int32_t position;
    float value;
};

struct SuppressCase {
    const char* name;
    std::vector<float> pattern;  // repeated over the whole band
    std::vector<Override> overrides;
    std::vector<int32_t> zeroedByReference;  // {-1}: every position
    std::vector<int32_t> zeroedBySse;
};

const std::vector<int32_t> kEvery = {-1};

// Just below a value: one unit in the last place towards zero.
float Below(float v) {
    return std::nextafter(v, 0.0f);
}

// Five coefficients at the start of a band of +10000: no candidate involving the filler can
// match, so only positions 0 (forward) and 4 (backward) are in play.
std::vector<Override> Head(float d0, float d1, float d2, float d3, float d4) {
    return {{0, d0}, {1, d1}, {2, d2}, {3, d3}, {4, d4}};
}

const SuppressCase kCases[] = {
    {"AlternatingHundredsCleared", {100, -100}, {}, kEvery, kEvery},
    {"AlternatingThreeHundredsKept", {300, -300}, {}, {}, {}},
    {"IslandOfFiveInPositiveZeros",
     {0.0f},
     {{10, 100}, {11, -100}, {12, 100}, {13, -100}, {14, 100}},
     {10, 14},
     {10, 14}},
    // +0.0 at distance 4: a positive for the SSE form, no sign at all for the reference.
    {"BesidePositiveZero", {0.0f}, {{0, 100}, {1, -100}, {2, 100}, {3, -100}}, {}, {0}},
    // -0.0 counts as negative in the SSE form, so the same line matches nowhere.
    {"BesideNegativeZero", {-0.0f}, {{0, 100}, {1, -100}, {2, 100}, {3, -100}}, {}, {}},
    // Zeros of alternating sign form a pattern for the SSE form, which clears -0.0 to +0.0.
    {"AlternatingSignedZeros", {-0.0f, 0.0f}, {}, {}, kEvery},
    {"Distance4EqualToT1", {10000}, Head(100, -100, 100, -100, 440), {}, {}},
    {"Distance4BelowT1", {10000}, Head(100, -100, 100, -100, Below(440)), {0}, {0}},
    {"Distance2EqualToT2", {10000}, Head(100, -100, 350, -100, 100), {}, {}},
    {"Distance2BelowT2", {10000}, Head(100, -100, Below(350), -100, 100), {0, 4}, {0, 4}},
    {"Distance1EqualToT3", {10000}, Head(100, -500, 100, -100, 100), {4}, {4}},
    {"Distance1BelowT3", {10000}, Head(100, -Below(Below(500)), 100, -100, 100), {0, 4}, {0, 4}},
    // 100 + (500 - 2^-15) is 600 - 2^-15 exactly, which rounds to 600 in single precision: the
    // difference is compared after rounding, so this does not match at distance 1.
    {"Distance1RoundsToT3", {10000}, Head(100, -Below(500), 100, -100, 100), {4}, {4}},
    {"Distance3SignOnly", {10000}, Head(100, -100, 100, -5000, 100), {0}, {0}},
    {"Distance3SameSign", {10000}, Head(100, -100, 100, 100, 100), {}, {}},
};

enum class Form { Reference, Sse };

void RunForm(Form form, int32_t count, float* line, const SuppressScratch& scratch) {
    if (form == Form::Reference) {
        SuppressDotPatternReference(count, line, kT1, kT2, kT3, scratch);
    } else {
        SuppressDotPatternSse(count, line, kT1, kT2, kT3, scratch);
    }
}

class SuppressCases : public ::testing::TestWithParam<std::tuple<SuppressCase, Form>> {};

TEST_P(SuppressCases, ZeroesExactlyTheMatchedCoefficients) {
    const SuppressCase& c = std::get<0>(GetParam());
    const Form form = std::get<1>(GetParam());
    if (form == Form::Sse && !ProcessorRuns(LevelSse)) {
        GTEST_SKIP() << "this processor does not run SSE";
    }

    GuardedBuffer line(2 * kCount);
    float* lower = line.data();
    float* band = line.data() + kCount;
    harness::FillLine(harness::LineKind::Random, 7, lower, kCount);
    for (int32_t k = 0; k < kCount; ++k) band[k] = c.pattern[k % c.pattern.size()];
    for (const Override& o : c.overrides) band[o.position] = o.value;
    const std::vector<float> before(line.data(), line.data() + 2 * kCount);

    const std::vector<int32_t>& zeroed =
        form == Form::Reference ? c.zeroedByReference : c.zeroedBySse;
    std::vector<float> expected(before.begin() + kCount, before.end());
    if (zeroed == kEvery) {
        for (float& v : expected) v = 0.0f;
    } else {
        for (int32_t k : zeroed) expected[k] = 0.0f;
    }

    SuppressBuffers buffers;
    RunForm(form, kCount, line.data(), buffers.scratch());

    for (int32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(Bits(lower[i]), Bits(before[i])) << "lower half changed at " << i;
    }
    for (int32_t k = 0; k < kCount; ++k) {
        EXPECT_EQ(Bits(band[k]), Bits(expected[k]))
            << "d[" << k << "] = " << band[k] << ", expected " << expected[k];
    }
    EXPECT_EQ(line.FirstDamagedGuard(), -1);
}

std::string CaseName(const ::testing::TestParamInfo<SuppressCases::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == Form::Reference ? "_Reference" : "_Sse");
}

INSTANTIATE_TEST_SUITE_P(Forms, SuppressCases,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Form::Reference, Form::Sse)),
                         CaseName);

// Underflow must not take the sign away: the product of two tiny coefficients of equal sign
// is zero in single precision, yet they still form a pattern.
TEST(SuppressReference, TinyCoefficientsKeepTheirSigns) {
    const float tiny = 1e-30f;
    GuardedBuffer line(2 * kCount);
    float* band = line.data() + kCount;
    for (int32_t k = 0; k < kCount; ++k) {
        line.data()[k] = 1.0f;
        band[k] = (k % 2 == 0) ? tiny : -tiny;
    }
    SuppressBuffers buffers;
    SuppressDotPatternReference(kCount, line.data(), kT1, kT2, kT3, buffers.scratch());
    for (int32_t k = 0; k < kCount; ++k) EXPECT_EQ(Bits(band[k]), 0u) << k;
}

}  // namespace
}  // namespace venthra
