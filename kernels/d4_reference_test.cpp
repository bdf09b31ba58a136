// What the reference transforms must be: inverses of each other, the Haar pair at n = 2, the
// behaviour on constants and ramps, and every coefficient landing on the right samples,
// wrap-around included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels/kernels.h"
#include "testing/kernel_harness.h"

namespace venthra {
namespace {

using harness::FillLine;
using harness::LineKind;
using harness::Slot;

// The D4 taps sum to √2, so a constant line's approximations come out √2 times the value, and the
// n = 2 case reduces to the Haar pair scaled by 1/√2.
const double kSqrt2 = std::sqrt(2.0);

// Largest absolute value in the line, or 0 for an empty one; the tests use it to scale their
// tolerances.
float Largest(const std::vector<float>& line) {
    float largest = 0.0f;
    for (float v : line) largest = std::max(largest, std::fabs(v));
    return largest;
}

// Single-precision accuracy of a round trip, relative to the line's largest magnitude.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float scale) {
    // ASSERT stops the test before the loop could index past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The tolerance is relative to the given scale: with scale 5, each sample may differ by up
        // to 5e-6.
        ASSERT_NEAR(got[i], want[i], 1e-6f * scale) << "at " << i << " of " << got.size();
    }
}

// The output holds the n/2 approximations first, then the n/2 details, as D4SynthesizeReference
// expects them back.
std::vector<float> Analyze(const std::vector<float>& x) {
    std::vector<float> out(x.size());
    D4AnalyzeReference(x.data(), static_cast<int32_t>(x.size()), out.data());
    return out;
}

// Synthesis of an analysed line (approximation half, then detail half).
std::vector<float> Synthesize(const std::vector<float>& line) {
    // The first half of the line is read as approximations and the second half as details.
    const int32_t m = static_cast<int32_t>(line.size() / 2);
    std::vector<float> out(line.size());
    D4SynthesizeReference(line.data(), line.data() + m, m, out.data());
    return out;
}

std::vector<float> Line(LineKind kind, uint32_t seed, int32_t n) {
    std::vector<float> line(n);
    FillLine(kind, seed, line.data(), n);
    return line;
}

TEST(D4Reference, FullPairReconstructsRandomLines) {
    // At n = 2 the analysis loop runs zero times and only the wrapping output is made; n = 4
    // leaves one loop step.
    for (int32_t n : {2, 4, 8, 1024}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            const std::vector<float> x = Line(LineKind::Random, seed, n);
            ExpectNear(Synthesize(Analyze(x)), x, Largest(x));
        }
    }
}

TEST(D4Reference, ShiftedPairReconstructsRandomApproximations) {
    // At m = 2 the shifted analysis loop (k < m - 2) and the synthesis loop (from j = 2) run zero
    // times, so only the wrap code is tested.
    for (int32_t m : {2, 4, 512}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            const std::vector<float> a = Line(LineKind::Random, seed, m);
            std::vector<float> line(2 * m);
            D4SynthesizeLowShiftedReference(a.data(), m, line.data());
            std::vector<float> back(m);
            D4AnalyzeLowShiftedReference(line.data(), 2 * m, back.data());
            ExpectNear(back, a, Largest(a));
        }
    }
}

// The shifted pair projects onto the low band at the odd phase, the full pair with zero detail
// at the even phase: the same projection, one sample apart.
TEST(D4Reference, ShiftedProjectionIsTheFullOneDelayedBySample) {
    const int32_t n = 1024, m = n / 2;
    const std::vector<float> x = Line(LineKind::Random, 11, n);

    std::vector<float> low(n);
    D4AnalyzeLowShiftedReference(x.data(), n, low.data());
    std::vector<float> odd(n);
    D4SynthesizeLowShiftedReference(low.data(), m, odd.data());

    // The shifted analysis reads x[2k+1 ..], so the full analysis of the line rotated by one reads
    // the same samples at 2k.
    std::vector<float> rotated(n);  // x'[i] = x[i + 1]
    for (int32_t i = 0; i < n; ++i) rotated[i] = x[(i + 1) % n];
    std::vector<float> analysed = Analyze(rotated);
    // Zeroing the detail half leaves only the low-band projection of the rotated line.
    std::fill(analysed.begin() + m, analysed.end(), 0.0f);
    const std::vector<float> even = Synthesize(analysed);

    std::vector<float> delayed(n);  // y[i] = L[i - 1]
    // Shifting back by one sample (index i - 1, wrapped through + n) puts the even-phase result on
    // x's own indices.
    for (int32_t i = 0; i < n; ++i) delayed[i] = even[(i + n - 1) % n];
    ExpectNear(odd, delayed, Largest(x));
}

TEST(D4Reference, TwoSamplesMakeTheHaarPair) {
    const float x0 = 3.0f, x1 = 5.0f;
    const std::vector<float> line = Analyze({x0, x1});
    // 5e-6 is single-precision accuracy relative to the larger sample, 5.
    EXPECT_NEAR(line[0], (x0 + x1) / kSqrt2, 1e-6 * 5.0);
    EXPECT_NEAR(line[1], (x0 - x1) / kSqrt2, 1e-6 * 5.0);
    // The folded coefficient sums, rounded once.
    EXPECT_EQ(line[0], static_cast<float>((static_cast<double>(kH0) + kH2) * x0 +
                                          (static_cast<double>(kH1) + kH3) * x1));
    // The Haar pair still inverts itself, to within the same relative accuracy.
    ExpectNear(Synthesize(line), {x0, x1}, 5.0f);
}

TEST(D4Reference, ConstantLineHasNoDetail) {
    const float v = 77.25f;
    for (int32_t n : {2, 8, 1024}) {
        const std::vector<float> line = Analyze(std::vector<float>(n, v));
        for (int32_t k = 0; k < n / 2; ++k) {
            // Each detail tap pattern (h3, -h2, h1, -h0) sums to zero, so a constant line gives no
            // detail, up to rounding.
            EXPECT_NEAR(line[k], kSqrt2 * v, 1e-6 * v) << "a[" << k << "], n = " << n;
            EXPECT_NEAR(line[n / 2 + k], 0.0, 1e-6 * v) << "d[" << k << "], n = " << n;
        }
    }
}

TEST(D4Reference, RampHasDetailOnlyAtTheWrap) {
    for (int32_t n : {8, 1024}) {
        const int32_t m = n / 2;
        // The detail taps cancel constant and linear terms, so only d[m-1], which wraps from
        // x[n-2], x[n-1] back to x[0], x[1], sees the ramp's jump.
        const std::vector<float> ramp = Line(LineKind::Ramp, 0, n);
        const std::vector<float> line = Analyze(ramp);
        for (int32_t k = 0; k < m - 1; ++k) {
            EXPECT_NEAR(line[m + k], 0.0, 1e-6 * n) << "d[" << k << "], n = " << n;
        }
        // For a ramp of step 1 starting at 0, d[m-1] = n(h3 - h2) = -n/(2√2); the taps' constant
        // terms cancel.
        EXPECT_NEAR(line[n - 1], -n / (2.0 * kSqrt2), 1e-6 * n) << "n = " << n;
        ExpectNear(Synthesize(line), ramp, static_cast<float>(n));
    }
}

// A single 1 among zeros: the transform's output is then a column of its matrix, the
// coefficients themselves or their folded sums, each exact.
struct UnitCase {
    // Also becomes the test name through the suffix generator below.
    const char* name;
    Slot slot;
    int32_t n;    // full line length
    int32_t one;  // index of the 1: into the source, or into approximation then detail
    std::vector<std::pair<int32_t, float>> nonzero;  // everything else must be zero
};

// At n = 2, two taps fall on the same sample, so the expected output is their sum, formed in
// double and rounded once.
float Folded(float c0, float c1) {
    return static_cast<float>(static_cast<double>(c0) + c1);
}

std::vector<UnitCase> UnitCases() {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    return {
        {"SynthesizeApproximation1",
         Slot::D4Synthesize,
         8,
         1,
         {{2, h0}, {3, h1}, {4, h2}, {5, h3}}},
        {"SynthesizeApproximation3Wraps",
         Slot::D4Synthesize,
         8,
         3,
         {{6, h0}, {7, h1}, {0, h2}, {1, h3}}},
        {"SynthesizeDetail0", Slot::D4Synthesize, 8, 4 + 0, {{0, h3}, {1, -h2}, {2, h1}, {3, -h0}}},
        {"SynthesizeDetail3Wraps",
         Slot::D4Synthesize,
         8,
         4 + 3,
         {{6, h3}, {7, -h2}, {0, h1}, {1, -h0}}},
        {"SynthesizeHaarApproximation",
         Slot::D4Synthesize,
         2,
         0,
         {{0, Folded(h0, h2)}, {1, Folded(h1, h3)}}},
        {"SynthesizeHaarDetail",
         Slot::D4Synthesize,
         2,
         1,
         {{0, Folded(h3, h1)}, {1, Folded(-h2, -h0)}}},
        {"SynthesizeLowShifted0",
         Slot::D4SynthesizeLowShifted,
         8,
         0,
         {{1, h0}, {2, h1}, {3, h2}, {4, h3}}},
        {"SynthesizeLowShifted2",
         Slot::D4SynthesizeLowShifted,
         8,
         2,
         {{5, h0}, {6, h1}, {7, h2}, {0, h3}}},
        {"SynthesizeLowShifted3Wraps",
         Slot::D4SynthesizeLowShifted,
         8,
         3,
         {{7, h0}, {0, h1}, {1, h2}, {2, h3}}},
        {"SynthesizeLowShiftedShortest",
         Slot::D4SynthesizeLowShifted,
         4,
         1,
         {{3, h0}, {0, h1}, {1, h2}, {2, h3}}},
        // Analysis at n = 8, as the temporal pass uses it: a[3] and d[3] read x6, x7, x0, x1.
        {"AnalyzeSample0", Slot::D4Analyze, 8, 0, {{0, h0}, {4, h3}, {3, h2}, {7, h1}}},
        {"AnalyzeSample1", Slot::D4Analyze, 8, 1, {{0, h1}, {4, -h2}, {3, h3}, {7, -h0}}},
        {"AnalyzeSample7", Slot::D4Analyze, 8, 7, {{3, h1}, {7, -h2}, {2, h3}, {6, -h0}}},
        {"AnalyzeLowShiftedSample0", Slot::D4AnalyzeLowShifted, 8, 0, {{3, h1}, {2, h3}}},
        {"AnalyzeLowShiftedSample2", Slot::D4AnalyzeLowShifted, 8, 2, {{0, h1}, {3, h3}}},
        {"AnalyzeLowShiftedShortest", Slot::D4AnalyzeLowShifted, 4, 0, {{0, h3}, {1, h1}}},
    };
}

class UnitCoefficients : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitCoefficients, LandOnTheirSamples) {
    const UnitCase& c = GetParam();
    const harness::TransformShape shape =
        harness::ShapeOf(harness::ContractOf(c.slot, LevelScalar), c.n);
    // The source, or the approximation and detail halves laid out one after the other, so one
    // index reaches either half.
    std::vector<float> input(static_cast<size_t>(shape.inputCount * shape.inputLength), 0.0f);
    input[c.one] = 1.0f;
    std::vector<float> out(c.n, 0.0f);
    // The second pointer is the detail half for synthesis; the other slots are given the same
    // pointer.
    harness::RunReferenceTransform(c.slot, input.data(), input.data() + shape.inputLength, c.n,
                                   out.data());
    // Only the first writtenLength outputs are checked, since the shifted analysis writes m
    // values, not n.
    std::vector<float> expected(shape.writtenLength, 0.0f);
    for (const auto& [position, value] : c.nonzero) expected[position] = value;
    for (int32_t i = 0; i < shape.writtenLength; ++i) {
        // Exact comparison holds because each output is a single coefficient times 1, or a folded
        // sum, plus zeros.
        EXPECT_EQ(out[i], expected[i]) << "output " << i;
    }
}

// Each case's name field becomes its test name, so the names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Reference, UnitCoefficients, ::testing::ValuesIn(UnitCases()),
                         [](const ::testing::TestParamInfo<UnitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace venthra
