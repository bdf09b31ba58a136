// Every batch kernel against the per-line form it reproduces, bit for bit: the AVX2 and AVX-512
// sets against the SSE level, the scalar batch set against the reference. Each lane of a batch
// is checked against its own line run alone, at every length the per-line form accepts, in
// full and partial batches (the spare lanes hold NaNs, infinities and huge values that must
// not reach a real lane), with short lines whose tail is zero, and with guards around every
// buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/batch_kernel_set.h"
#include "kernels/float_rounding.h"
#include "kernels/kernels.h"
#include "kernels/temporal_samples.h"
#include "testing/kernel_harness.h"
#include "testing/levels.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

using namespace harness;

constexpr int32_t kLongestLine = 1024;

using BatchCase = BatchLevel;

// ---- Line contents --------------------------------------------------------------------------

// What a spare lane of a partial batch holds: anything a real lane must never see.
float Garbage(int32_t i, int32_t lane) {
    static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    FLT_MAX,
                                    -FLT_MAX,
                                    FromBits(kCanaryBits),
                                    -0.0f,
                                    FLT_TRUE_MIN};
    return kValues[(i + 3 * lane) % 8];
}

// +0.0 and -0.0 mixed with denormals and huge values: where the sign of a zero and the
// rounding of extreme products decide.
void FillSignedZeroMix(uint32_t seed, float* line, int32_t n) {
    std::mt19937 random(seed);
    static const float kValues[] = {0.0f,   -0.0f,   0.0f,  -0.0f,  FLT_TRUE_MIN, -FLT_TRUE_MIN,
                                    1e-40f, -1e-40f, 1e30f, -1e30f, 255.0f,       -255.0f};
    std::uniform_int_distribution<int> pick(0, 11);
    for (int32_t i = 0; i < n; ++i) line[i] = kValues[pick(random)];
}

// A detail band whose neighbour differences often land exactly on a threshold (of the default
// set) or involve a zero of either sign.
void FillThresholdEdgeBand(uint32_t seed, float* band, int32_t n) {
    std::mt19937 random(seed);
    static const float kMagnitudes[] = {50.0f, 100.0f, 150.0f, 170.0f, 300.0f, 0.0f};
    std::uniform_int_distribution<int> pick(0, 5), flip(0, 9);
    float sign = 1.0f;
    for (int32_t k = 0; k < n; ++k) {
        if (flip(random) != 0) sign = -sign;
        band[k] = sign * kMagnitudes[pick(random)];
    }
}

// How one batch's real lines are filled.
enum class Content { MixedKinds, ShortLines, SignedZeroMix };
const char* ContentName(Content c) {
    switch (c) {
        case Content::MixedKinds:
            return "mixed kinds";
        case Content::ShortLines:
            return "short lines";
        case Content::SignedZeroMix:
            return "signed zero mix";
    }
    return "?";
}

// Line `lane` of a batch: a different line kind in every lane; short lines keep only a prefix
// and are zero beyond it (as a line of a narrow frame is, zero-filled to the kernel length).
void FillRealLine(Content content, uint32_t seed, int32_t lane, float* line, int32_t length) {
    const uint32_t laneSeed = seed * 131u + static_cast<uint32_t>(lane);
    switch (content) {
        case Content::MixedKinds: {
            constexpr int32_t kinds = sizeof kAllLineKinds / sizeof kAllLineKinds[0];
            FillLine(kAllLineKinds[(static_cast<int32_t>(seed) + lane) % kinds], laneSeed, line,
                     length);
            return;
        }
        case Content::ShortLines: {
            FillLine(lane % 2 == 0 ? LineKind::Luma : LineKind::Random, laneSeed, line, length);
            const int32_t kept = length * (lane + 1) / 20 + 1;
            for (int32_t i = kept; i < length; ++i) line[i] = 0.0f;
            return;
        }
        case Content::SignedZeroMix:
            FillSignedZeroMix(laneSeed, line, length);
            return;
    }
}

void Interleave(const std::vector<std::vector<float>>& lines, int32_t lanes, int32_t length,
                float* batch) {
    for (int32_t i = 0; i < length; ++i) {
        for (int32_t l = 0; l < lanes; ++l) {
            batch[i * lanes + l] =
                l < static_cast<int32_t>(lines.size()) ? lines[l][i] : Garbage(i, l);
        }
    }
}

// ---- Calling a slot --------------------------------------------------------------------------

void RunBatchTransform(const BatchKernelSet& set, Slot slot, const float* input0,
                       const float* input1, int32_t n, float* destination) {
    switch (slot) {
        case Slot::D4Analyze:
            set.D4Analyze(input0, n, destination);
            return;
        case Slot::D4Synthesize:
            set.D4Synthesize(input0, input1, n / 2, destination);
            return;
        case Slot::D4AnalyzeLowShifted:
            set.D4AnalyzeLowShifted(input0, n, destination);
            return;
        case Slot::D4SynthesizeLowShifted:
            set.D4SynthesizeLowShifted(input0, n / 2, destination);
            return;
        case Slot::SuppressDotPattern:
        case Slot::TemporalDetailRow:
        case Slot::RebuildCurrentRow:
            return;
    }
}

class BatchKernels : public ::testing::TestWithParam<BatchCase> {
protected:
    void SetUp() override {
        c = GetParam();
        if (!ProcessorRuns(c.level)) {
            GTEST_SKIP() << "this processor lacks " << c.needs << ": the " << c.name
                         << " batch set is not checked here";
        }
        lanes = c.set->lanes;
    }

    // The batch shapes: one real line, about half, all but one, and a full batch.
    std::vector<int32_t> RealLineCounts() const {
        std::vector<int32_t> counts = {1, lanes / 2 + 1, lanes - 1, lanes};
        if (lanes <= 4) counts = {1, lanes - 1, lanes};
        return counts;
    }

    // One batch call of a transform slot against `realLines` per-line calls.
    void CheckTransform(Slot slot, int32_t n, int32_t realLines, Content content, uint32_t seed,
                        int32_t misalignment) {
        const TransformShape shape = ShapeOf(ContractOf(slot, LevelScalar), n);
        const std::string where = std::string(SlotName(slot)) + ", n = " + std::to_string(n) +
                                  ", " + std::to_string(realLines) + " of " +
                                  std::to_string(lanes) + " lanes, " + ContentName(content);
        std::vector<std::vector<float>> lines0, lines1;
        for (int32_t l = 0; l < realLines; ++l) {
            lines0.emplace_back(shape.inputLength);
            lines1.emplace_back(shape.inputLength);
            FillRealLine(content, seed, l, lines0.back().data(), shape.inputLength);
            FillRealLine(content, seed + 7, l, lines1.back().data(), shape.inputLength);
        }
        GuardedBuffer input0(shape.inputLength * lanes, misalignment);
        GuardedBuffer input1(shape.inputLength * lanes, misalignment);
        Interleave(lines0, lanes, shape.inputLength, input0.data());
        Interleave(lines1, lanes, shape.inputLength, input1.data());
        const std::vector<float> before0(input0.storage), before1(input1.storage);

        GuardedBuffer destination(n * lanes, misalignment);
        RunBatchTransform(*c.set, slot, input0.data(), input1.data(), n, destination.data());

        int32_t mismatches = 0;
        for (int32_t l = 0; l < realLines && mismatches < 5; ++l) {
            GuardedBuffer line0(shape.inputLength), line1(shape.inputLength), expected(n);
            std::copy(lines0[l].begin(), lines0[l].end(), line0.data());
            std::copy(lines1[l].begin(), lines1[l].end(), line1.data());
            RunTransform(slot, c.matches, line0.data(), line1.data(), n, expected.data());
            for (int32_t i = 0; i < shape.writtenLength && mismatches < 5; ++i) {
                const float got = destination.data()[i * lanes + l];
                if (Bits(got) != Bits(expected.data()[i])) {
                    ++mismatches;
                    ADD_FAILURE() << where << ": lane " << l << " output " << i << " is " << got
                                  << " (bits " << std::hex << Bits(got) << "), the per-line form "
                                  << expected.data()[i] << " (bits " << Bits(expected.data()[i])
                                  << std::dec << ")";
                }
            }
        }
        for (int32_t i = shape.writtenLength * lanes; i < n * lanes; ++i) {
            if (Bits(destination.data()[i]) != kCanaryBits) {
                ADD_FAILURE() << where << ": destination float " << i << " was written";
                break;
            }
        }
        EXPECT_EQ(destination.FirstDamagedGuard(), -1) << where << ": write outside the output";
        EXPECT_EQ(std::memcmp(input0.storage.data(), before0.data(), before0.size() * 4), 0)
            << where << ": the first input changed";
        EXPECT_EQ(std::memcmp(input1.storage.data(), before1.data(), before1.size() * 4), 0)
            << where << ": the second input changed";
    }

    BatchCase c{};
    int32_t lanes = 0;
};

// Every accepted length, every batch shape, mixed line kinds; a misaligned batch now and then
// (the batch forms take any alignment).
TEST_P(BatchKernels, TransformsMatchThePerLineFormAtEveryLength) {
    for (Slot slot : kTransformSlots) {
        const KernelContract& contract = ContractOf(slot, c.matches);
        for (int32_t n = contract.minimum; n <= kLongestLine; n += contract.multiple) {
            for (int32_t realLines : RealLineCounts()) {
                CheckTransform(slot, n, realLines, Content::MixedKinds,
                               static_cast<uint32_t>(n + realLines), (n / contract.multiple) % 3);
                if (HasFailure()) return;
            }
        }
    }
}

// Every line kind in every lane position, signed zeros with extremes, and short lines with
// zero tails, at the shortest lengths (where everything wraps), an odd middle one and the
// passes' 1024.
TEST_P(BatchKernels, TransformsMatchThePerLineFormOnBoundaryLines) {
    for (Slot slot : kTransformSlots) {
        const KernelContract& contract = ContractOf(slot, c.matches);
        std::vector<int32_t> lengths = {contract.minimum, contract.minimum + contract.multiple,
                                        kLongestLine};
        if (Accepts(contract, 720)) lengths.push_back(720);
        for (int32_t n : lengths) {
            for (uint32_t seed = 0; seed < 12; ++seed) {
                CheckTransform(slot, n, lanes, Content::MixedKinds, seed, 0);
            }
            for (Content content : {Content::ShortLines, Content::SignedZeroMix}) {
                for (int32_t realLines : RealLineCounts()) {
                    CheckTransform(slot, n, realLines, content, 5u + realLines, 0);
                }
            }
            if (HasFailure()) return;
        }
    }
}

// The forms without the unread or cleared half against the full transforms, bit for bit in
// every lane (the spare lanes' garbage included), on the shortest lengths and the temporal
// pass's column and row lengths: the smooth half of an analysis, and a synthesis from a detail
// half of +0, where a sum of -0 from the smooth terms alone must come out as the full sum's +0.
// A NaN only has to stay a NaN: which of two NaN operands an addition passes on depends on the
// operand order the compiler picks, and the temporal pass, their one user, never holds a NaN.
TEST_P(BatchKernels, SmoothHalfFormsMatchTheFullTransforms) {
    auto same = [](float a, float b) {
        return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b));
    };
    if (c.set->D4AnalyzeSmooth == nullptr || c.set->D4SynthesizeSmooth == nullptr) {
        GTEST_SKIP() << c.name << " has no smooth-half forms";
    }
    std::vector<int32_t> lengths = {8, 16, 20, 544, 800, 1024};
    if (c.matches == LevelScalar) lengths.insert(lengths.begin(), 4);  // its shortest line
    for (int32_t n : lengths) {
        const int32_t m = n / 2;
        for (Content content : {Content::MixedKinds, Content::ShortLines, Content::SignedZeroMix}) {
            for (int32_t realLines : {lanes - 1, lanes}) {
                const std::string where = "n = " + std::to_string(n) + ", " +
                                          std::to_string(realLines) + " lines, " +
                                          ContentName(content);
                std::vector<std::vector<float>> lines;
                for (int32_t l = 0; l < realLines; ++l) {
                    lines.emplace_back(n);
                    FillRealLine(content, static_cast<uint32_t>(n) + 3u, l, lines.back().data(), n);
                }
                std::vector<float> input(static_cast<size_t>(n) * lanes);
                Interleave(lines, lanes, n, input.data());

                std::vector<float> full(static_cast<size_t>(n) * lanes);
                GuardedBuffer smooth(m * lanes);
                c.set->D4Analyze(input.data(), n, full.data());
                c.set->D4AnalyzeSmooth(input.data(), n, smooth.data());
                for (int32_t i = 0; i < m * lanes; ++i) {
                    ASSERT_TRUE(same(smooth.data()[i], full[i]))
                        << where << ": smooth half, float " << i << ": " << smooth.data()[i]
                        << " against " << full[i];
                }
                EXPECT_EQ(smooth.FirstDamagedGuard(), -1) << where << ": write past the half";

                const std::vector<float> zeros(static_cast<size_t>(m) * lanes, 0.0f);
                GuardedBuffer fromSmooth(n * lanes);
                c.set->D4Synthesize(input.data(), zeros.data(), m, full.data());
                c.set->D4SynthesizeSmooth(input.data(), m, fromSmooth.data());
                for (int32_t i = 0; i < n * lanes; ++i) {
                    ASSERT_TRUE(same(fromSmooth.data()[i], full[i]))
                        << where << ": synthesis, float " << i << ": " << fromSmooth.data()[i]
                        << " against " << full[i];
                }
                EXPECT_EQ(fromSmooth.FirstDamagedGuard(), -1) << where << ": write past the line";
            }
        }
    }
}

// ---- Suppression -------------------------------------------------------------------------

struct Thresholds {
    float t1, t2, t3;
};
constexpr Thresholds kThresholdSets[] = {{340, 250, 600}, {68, 50, 120}, {3400, 2500, 6000}};

enum class Band { DotLike, ThresholdEdges, SignedZeroMix, Luma, NonFinite };
const char* BandName(Band b) {
    switch (b) {
        case Band::DotLike:
            return "dot-like";
        case Band::ThresholdEdges:
            return "threshold edges";
        case Band::SignedZeroMix:
            return "signed zero mix";
        case Band::Luma:
            return "luma";
        case Band::NonFinite:
            return "non-finite";
    }
    return "?";
}

void FillBand(Band band, uint32_t seed, float* d, int32_t count) {
    switch (band) {
        case Band::DotLike:
            FillDotBand(seed, d, count);
            return;
        case Band::ThresholdEdges:
            FillThresholdEdgeBand(seed, d, count);
            return;
        case Band::SignedZeroMix:
            FillSignedZeroMix(seed, d, count);
            return;
        case Band::Luma:
            FillLine(LineKind::Luma, seed, d, count);
            return;
        case Band::NonFinite: {
            // A dot-like band with NaNs of both signs and infinities among it: a NaN's sign bit
            // still counts in the sign tests, and no comparison with it holds.
            FillDotBand(seed, d, count);
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> pick(0, 15);
            const float kSpecials[] = {
                std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
            for (int32_t k = 0; k < count; ++k) {
                const int choice = pick(random);
                if (choice < 4) d[k] = kSpecials[choice];
            }
            return;
        }
    }
}

// Each real lane of one batch call against the per-line suppression on the same line.
void CheckSuppress(const BatchCase& c, int32_t count, int32_t realLines, Band band,
                   const Thresholds& t, uint32_t seed) {
    const int32_t lanes = c.set->lanes;
    const std::string where = std::string("count = ") + std::to_string(count) + ", " +
                              std::to_string(realLines) + " of " + std::to_string(lanes) +
                              " lanes, " + BandName(band) + " band, T1 = " + std::to_string(t.t1);
    std::vector<std::vector<float>> lines;
    for (int32_t l = 0; l < realLines; ++l) {
        lines.emplace_back(2 * count);
        FillLine(LineKind::Random, seed + 1000u + l, lines.back().data(), count);
        FillBand(band, seed * 37u + l, lines.back().data() + count, count);
    }
    GuardedBuffer batch(2 * count * lanes);
    Interleave(lines, lanes, 2 * count, batch.data());
    const std::vector<float> lowerHalf(batch.data(), batch.data() + count * lanes);
    c.set->SuppressDotPattern(count, batch.data(), t.t1, t.t2, t.t3);

    SuppressBuffers buffers;
    int32_t mismatches = 0;
    for (int32_t l = 0; l < realLines && mismatches < 5; ++l) {
        GuardedBuffer line(2 * count);
        std::copy(lines[l].begin(), lines[l].end(), line.data());
        RunSuppress(c.matches, count, line.data(), t.t1, t.t2, t.t3, buffers.scratch());
        for (int32_t k = 0; k < count && mismatches < 5; ++k) {
            const float got = batch.data()[(count + k) * lanes + l];
            const float expected = line.data()[count + k];
            if (Bits(got) != Bits(expected)) {
                ++mismatches;
                ADD_FAILURE() << where << ": lane " << l << " coefficient " << k << " is " << got
                              << " (bits " << std::hex << Bits(got) << "), the per-line form "
                              << expected << " (bits " << Bits(expected) << std::dec << ")";
            }
        }
    }
    EXPECT_EQ(std::memcmp(batch.data(), lowerHalf.data(), lowerHalf.size() * 4), 0)
        << where << ": the lower half changed";
    EXPECT_EQ(batch.FirstDamagedGuard(), -1) << where << ": write outside the batch";
}

TEST_P(BatchKernels, SuppressionMatchesThePerLineFormAtEveryCount) {
    // The SSE form takes counts in multiples of 32; the reference any count, and the batch
    // forms any multiple of 4 from 8.
    const int32_t step = c.matches == LevelSse ? 32 : 4;
    for (int32_t count = c.matches == LevelSse ? 32 : 8; count <= 512; count += step) {
        for (int32_t realLines : RealLineCounts()) {
            CheckSuppress(c, count, realLines, Band::DotLike, kThresholdSets[0],
                          static_cast<uint32_t>(count + realLines));
            if (HasFailure()) return;
        }
    }
}

TEST_P(BatchKernels, SuppressionMatchesThePerLineFormOnEveryBand) {
    const int32_t smallest = c.matches == LevelSse ? 32 : 8;
    // 544: past the longest band of the passes, where a set may take another way.
    for (int32_t count : {smallest, 512, 544}) {
        for (Band band : {Band::DotLike, Band::ThresholdEdges, Band::SignedZeroMix, Band::Luma,
                          Band::NonFinite}) {
            for (const Thresholds& t : kThresholdSets) {
                for (int32_t realLines : RealLineCounts()) {
                    CheckSuppress(c, count, realLines, band, t, 11u + realLines);
                }
            }
            if (HasFailure()) return;
        }
    }
}

// A band alternating +100, -100 over every coefficient vanishes whole; +300, -300 stays (600 is
// not below T3). In every lane at once, whatever the other lanes hold.
TEST_P(BatchKernels, SuppressionOfPureAlternation) {
    constexpr int32_t count = 64;
    for (const float magnitude : {100.0f, 300.0f}) {
        std::vector<std::vector<float>> lines(lanes - 1, std::vector<float>(2 * count, 1.0f));
        for (auto& line : lines) {
            for (int32_t k = 0; k < count; ++k)
                line[count + k] = k % 2 == 0 ? magnitude : -magnitude;
        }
        GuardedBuffer batch(2 * count * lanes);
        Interleave(lines, lanes, 2 * count, batch.data());
        c.set->SuppressDotPattern(count, batch.data(), 340.0f, 250.0f, 600.0f);
        for (int32_t l = 0; l < lanes - 1; ++l) {
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t expected = magnitude == 100.0f ? 0u : Bits(lines[l][count + k]);
                ASSERT_EQ(Bits(batch.data()[(count + k) * lanes + l]), expected)
                    << "magnitude " << magnitude << ", lane " << l << ", coefficient " << k;
            }
        }
    }
}

// What a line of the whole filter holds: the contents that decide its suppression and the
// values no comparison may mistake.
enum class FilterLine { Luma, DotCrawl, DotBand, SignedZeroMix, NonFinite };
constexpr FilterLine kFilterLines[] = {FilterLine::Luma, FilterLine::DotCrawl, FilterLine::DotBand,
                                       FilterLine::SignedZeroMix, FilterLine::NonFinite};
const char* FilterLineName(FilterLine kind) {
    switch (kind) {
        case FilterLine::Luma:
            return "luma";
        case FilterLine::DotCrawl:
            return "luma with dot crawl";
        case FilterLine::DotBand:
            return "dot-like";
        case FilterLine::SignedZeroMix:
            return "signed zero mix";
        case FilterLine::NonFinite:
            return "non-finite";
    }
    return "?";
}

void FillFilterLine(FilterLine kind, uint32_t seed, float* line, int32_t n) {
    switch (kind) {
        case FilterLine::Luma:
            FillLine(LineKind::Luma, seed, line, n);
            return;
        case FilterLine::DotCrawl: {
            // A smooth ramp with dots of alternating sign every sample, some strong enough to
            // be kept and some weak enough to be suppressed.
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> amplitude(1, 600);
            for (int32_t i = 0; i < n; ++i) {
                const float dot = static_cast<float>(amplitude(random));
                line[i] = 1000.0f + 3.0f * static_cast<float>(i) + (i % 2 == 0 ? dot : -dot);
            }
            return;
        }
        case FilterLine::DotBand:
            FillDotBand(seed, line, n);
            return;
        case FilterLine::SignedZeroMix:
            FillSignedZeroMix(seed, line, n);
            return;
        case FilterLine::NonFinite: {
            FillDotBand(seed, line, n);
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> pick(0, 63);
            const float kSpecials[] = {
                std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
            for (int32_t i = 0; i < n; ++i) {
                const int choice = pick(random);
                if (choice < 4) line[i] = kSpecials[choice];
            }
            return;
        }
    }
}

// The whole filter of a batch in one call, making only what the first `needed` output samples
// depend on, against the four calls it stands for over whole lines in the same set: every
// accepted length, needed counts from one sample to the whole circle (the ones around where the
// left-out middle starts to exist among them), every kind of line and threshold set, lines
// filled to the end of the circle, partial batches, the destination apart and in place of the
// batch. The call finds NaNs of both signs in b and in a destination apart, so a value made
// from anything it should have made first but left out is noticed. A NaN only has to stay a
// NaN, as above.
TEST_P(BatchKernels, FilterLinesMatchesTheFourCalls) {
    if (c.set->FilterLines == nullptr) {
        GTEST_SKIP() << "the set runs the four calls";
    }
    auto same = [](float a, float b) {
        return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b));
    };
    auto check = [&](int32_t length, int32_t needed, FilterLine kind, int32_t thresholdSet) {
        const int32_t half = length / 2;
        const Thresholds& t = kThresholdSets[thresholdSet];
        const std::vector<int32_t> shapes = RealLineCounts();
        const int32_t realLines = shapes[(length / 32 + needed + thresholdSet) % shapes.size()];
        const std::string where = std::string("length = ") + std::to_string(length) +
                                  ", needed = " + std::to_string(needed) + ", " +
                                  std::to_string(realLines) + " of " + std::to_string(lanes) +
                                  " lanes, " + FilterLineName(kind) +
                                  ", T1 = " + std::to_string(t.t1);
        const auto seed = static_cast<uint32_t>(length * 31 + needed * 7 + thresholdSet);
        std::vector<std::vector<float>> lines;
        for (int32_t l = 0; l < realLines; ++l) {
            lines.emplace_back(length);
            FillFilterLine(kind, seed + 101u * l, lines.back().data(), length);
        }
        GuardedBuffer a(length * lanes), b(length * lanes), work(length * lanes);
        Interleave(lines, lanes, length, a.data());
        const std::vector<float> entry(a.data(), a.data() + length * lanes);

        c.set->D4Analyze(a.data(), length, b.data());
        c.set->D4SynthesizeLowShifted(b.data(), half, work.data());
        c.set->D4Analyze(work.data(), length, a.data());
        c.set->SuppressDotPattern(half, a.data(), t.t1, t.t2, t.t3);
        c.set->SuppressDotPattern(half, b.data(), t.t1, t.t2, t.t3);
        c.set->D4Synthesize(a.data(), a.data() + half * lanes, half, work.data());
        c.set->D4AnalyzeLowShifted(work.data(), length, b.data());
        GuardedBuffer expected(length * lanes);
        c.set->D4Synthesize(b.data(), b.data() + half * lanes, half, expected.data());

        GuardedBuffer gotA(length * lanes, 1), gotB(length * lanes, 2), apart(length * lanes, 3);
        std::copy(entry.begin(), entry.end(), gotA.data());
        for (int32_t i = 0; i < length * lanes; ++i) {
            gotB.data()[i] = apart.data()[i] = (i / 3) % 2 == 0
                                                   ? std::numeric_limits<float>::quiet_NaN()
                                                   : -std::numeric_limits<float>::quiet_NaN();
        }
        const bool inPlace = (needed + thresholdSet) % 2 == 0;
        float* destination = inPlace ? gotA.data() : apart.data();
        c.set->FilterLines(length, needed, gotA.data(), gotB.data(), t.t1, t.t2, t.t3, destination);
        for (int32_t i = 0; i < needed; ++i) {
            for (int32_t l = 0; l < realLines; ++l) {
                const float gotHere = destination[i * lanes + l];
                const float expectedHere = expected.data()[i * lanes + l];
                ASSERT_TRUE(same(gotHere, expectedHere))
                    << where << (inPlace ? ", in place" : "") << ": sample " << i << " of lane "
                    << l << " is " << gotHere << " (bits " << std::hex << Bits(gotHere)
                    << "), the four calls " << expectedHere << " (bits " << Bits(expectedHere)
                    << std::dec << ")";
            }
        }
        ASSERT_EQ(gotA.FirstDamagedGuard(), -1) << where;
        ASSERT_EQ(gotB.FirstDamagedGuard(), -1) << where;
        ASSERT_EQ(apart.FirstDamagedGuard(), -1) << where;
    };
    for (int32_t length = 64; length <= kLongestLine; length += 32) {
        const int32_t neededCounts[] = {1,           2,           length / 2 - 1,
                                        length - 64, length - 63, length - 40,
                                        length - 39, length - 1,  length};
        for (const int32_t needed : neededCounts) {
            for (const FilterLine kind : kFilterLines) {
                for (int32_t thresholdSet = 0; thresholdSet < 3; ++thresholdSet) {
                    check(length, needed, kind, thresholdSet);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The shifted synthesis fed straight into the analysis, against the two calls through a buffer
// in the same set: every even half from the shortest, every kind of content, partial batches.
// A NaN only has to stay a NaN, as above.
TEST_P(BatchKernels, ShiftedSynthesisThenAnalysisMatchesTheTwoCalls) {
    if (c.set->D4SynthesizeLowShiftedThenAnalyze == nullptr) {
        GTEST_SKIP() << "the set goes through a buffer";
    }
    auto same = [](float a, float b) {
        return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b));
    };
    const Content kContents[] = {Content::MixedKinds, Content::ShortLines, Content::SignedZeroMix};
    for (int32_t half = 6; half <= 512; half += 2) {
        for (int32_t realLines : RealLineCounts()) {
            const Content content = kContents[(half / 2 + realLines) % 3];
            const std::string where = std::string("half = ") + std::to_string(half) + ", " +
                                      std::to_string(realLines) + " of " + std::to_string(lanes) +
                                      " lanes, " + ContentName(content);
            std::vector<std::vector<float>> lines;
            for (int32_t l = 0; l < realLines; ++l) {
                lines.emplace_back(half);
                FillRealLine(content, static_cast<uint32_t>(half), l, lines.back().data(), half);
            }
            GuardedBuffer input(half * lanes, 2);
            Interleave(lines, lanes, half, input.data());
            const std::vector<float> entry(input.data(), input.data() + half * lanes);
            GuardedBuffer samples(2 * half * lanes), expected(2 * half * lanes);
            c.set->D4SynthesizeLowShifted(input.data(), half, samples.data());
            c.set->D4Analyze(samples.data(), 2 * half, expected.data());
            GuardedBuffer got(2 * half * lanes, 1);
            c.set->D4SynthesizeLowShiftedThenAnalyze(input.data(), half, got.data());
            for (int32_t i = 0; i < 2 * half; ++i) {
                for (int32_t l = 0; l < realLines; ++l) {
                    const float gotHere = got.data()[i * lanes + l];
                    const float expectedHere = expected.data()[i * lanes + l];
                    ASSERT_TRUE(same(gotHere, expectedHere))
                        << where << ": output " << i << " of lane " << l << " is " << gotHere
                        << " (bits " << std::hex << Bits(gotHere) << "), the two calls "
                        << expectedHere << " (bits " << Bits(expectedHere) << std::dec << ")";
                }
            }
            ASSERT_EQ(std::memcmp(input.data(), entry.data(), entry.size() * 4), 0)
                << where << ": the input changed";
            ASSERT_EQ(input.FirstDamagedGuard(), -1) << where;
            ASSERT_EQ(got.FirstDamagedGuard(), -1) << where;
        }
    }
}

// ---- Gathering and spreading -------------------------------------------------------------

// An image of luma with the given layout, every sample distinct enough to catch a swap.
struct LumaImage {
    std::vector<int16_t> storage;
    ptrdiff_t rowStep;
    ptrdiff_t sampleStep;
};
LumaImage MakeImage(int32_t width, int32_t height, ptrdiff_t sampleStep, uint32_t seed) {
    LumaImage image{std::vector<int16_t>(static_cast<size_t>(width * height * sampleStep)),
                    width * sampleStep, sampleStep};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> luma(-32768, 32767);
    for (int16_t& v : image.storage) v = static_cast<int16_t>(luma(random));
    image.storage[0] = -32768;
    image.storage[1] = 32767;
    return image;
}

TEST_P(BatchKernels, GatherLinesConvertsAndZeroFills) {
    constexpr int32_t kWidth = 1024, kHeight = 40;
    for (ptrdiff_t sampleStep : {1, 3}) {
        const LumaImage image = MakeImage(kWidth, kHeight, sampleStep, 3);
        for (bool rows : {true, false}) {
            // Lines along rows start at row 5; along columns at column 13.
            const int16_t* first =
                image.storage.data() + (rows ? 5 * image.rowStep : 13 * sampleStep);
            const LumaLines lines = rows ? LumaLines{first, image.rowStep, sampleStep}
                                         : LumaLines{first, sampleStep, image.rowStep};
            const int32_t longest = rows ? kWidth : kHeight - 1;
            for (int32_t lineCount : RealLineCounts()) {
                for (int32_t samples : {1, 7, 8, 9, 16, 17, 24, 31, longest}) {
                    for (int32_t length : {samples, int32_t{1024}}) {
                        const std::string where = std::string(rows ? "rows" : "columns") +
                                                  ", sample step " + std::to_string(sampleStep) +
                                                  ", " + std::to_string(lineCount) + " lines of " +
                                                  std::to_string(samples) + " to " +
                                                  std::to_string(length);
                        GuardedBuffer batch(length * lanes, 1);
                        c.set->GatherLines(lines, lineCount, samples, length, batch.data());
                        for (int32_t i = 0; i < length; ++i) {
                            for (int32_t l = 0; l < lanes; ++l) {
                                const float expected =
                                    (l < lineCount && i < samples)
                                        ? static_cast<float>(
                                              first[l * lines.lineStep + i * lines.sampleStep])
                                        : 0.0f;
                                ASSERT_EQ(Bits(batch.data()[i * lanes + l]), Bits(expected))
                                    << where << ": sample " << i << " of lane " << l;
                            }
                        }
                        ASSERT_EQ(batch.FirstDamagedGuard(), -1) << where;
                    }
                }
            }
        }
    }
}

TEST_P(BatchKernels, SpreadLinesWritesOnlyTheRealSamples) {
    constexpr int32_t kStride = 1040;
    for (int32_t lineCount : RealLineCounts()) {
        for (int32_t samples : {1, 8, 15, 16, 24, 720, 1024}) {
            GuardedBuffer batch(samples * lanes);
            FillLine(LineKind::Random, 9, batch.data(), samples * lanes);
            GuardedBuffer lines(kStride * lanes, 1);
            c.set->SpreadLines(batch.data(), lineCount, samples, lines.data(), kStride);
            for (int32_t l = 0; l < lanes; ++l) {
                for (int32_t i = 0; i < kStride; ++i) {
                    const uint32_t expected = (l < lineCount && i < samples)
                                                  ? Bits(batch.data()[i * lanes + l])
                                                  : kCanaryBits;
                    ASSERT_EQ(Bits(lines.data()[l * kStride + i]), expected)
                        << lineCount << " lines of " << samples << ": line " << l << " sample "
                        << i;
                }
            }
            ASSERT_EQ(lines.FirstDamagedGuard(), -1);
        }
    }
}

TEST_P(BatchKernels, GatherFloatLinesTransposesAndZeroFills) {
    constexpr int32_t kStride = 1040;
    GuardedBuffer source(kStride * lanes);
    FillLine(LineKind::Random, 4, source.data(), kStride * lanes);
    for (int32_t lineCount : RealLineCounts()) {
        for (int32_t samples : {1, 4, 7, 8, 9, 16, 17, 24, 512, 1024}) {
            GuardedBuffer batch(samples * lanes, 1);
            c.set->GatherFloatLines(source.data(), kStride, lineCount, samples, batch.data());
            for (int32_t i = 0; i < samples; ++i) {
                for (int32_t l = 0; l < lanes; ++l) {
                    const float expected = l < lineCount ? source.data()[l * kStride + i] : 0.0f;
                    ASSERT_EQ(Bits(batch.data()[i * lanes + l]), Bits(expected))
                        << lineCount << " lines of " << samples << ": sample " << i << " of lane "
                        << l;
                }
            }
            ASSERT_EQ(batch.FirstDamagedGuard(), -1);
        }
    }
}

// The per-pixel stages against the reference row forms: every count up to a few whole vector
// steps and long rows, planes and three-element records, luma over the whole int16 range, and
// detail values mostly on the luma's scale (where a rounding missed shows as a pixel one off)
// but also far past the 32-bit range (the rebuilt value then truncates through 64 bits),
// infinities and NaN.
TEST_P(BatchKernels, TemporalRowsMatchTheReference) {
    std::mt19937 random(41);
    std::uniform_int_distribution<int32_t> luma(-32768, 32767), exponent(-10, 44), coin(0, 15);
    for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 720, 4096}) {
        for (ptrdiff_t step : {1, 3}) {
            const size_t elements = static_cast<size_t>(std::max(count, 1)) * step;
            std::vector<int16_t> previous(elements), current(elements), next(elements);
            for (size_t i = 0; i < elements; ++i) {
                previous[i] = static_cast<int16_t>(luma(random));
                current[i] = static_cast<int16_t>(luma(random));
                next[i] = static_cast<int16_t>(luma(random));
            }
            const std::string where =
                std::to_string(count) + " pixels, step " + std::to_string(step);

            std::vector<float> expected(count + 1, -1.0f), detail(count + 1, -1.0f);
            const LumaRun p{previous.data(), step}, cur{current.data(), step}, n{next.data(), step};
            TemporalDetailRowReference(p, cur, n, count, expected.data());
            c.set->TemporalDetailRow(p, cur, n, count, detail.data());
            for (int32_t x = 0; x <= count; ++x) {
                ASSERT_EQ(Bits(detail[x]), Bits(expected[x])) << where << ": detail " << x;
            }

            for (int32_t x = 0; x < count; ++x) {
                const int32_t kind = coin(random);
                const float sign = (kind & 1) ? -1.0f : 1.0f;
                if (kind == 14)
                    detail[x] = std::numeric_limits<float>::quiet_NaN();
                else if (kind == 15)
                    detail[x] = sign * std::numeric_limits<float>::infinity();
                else if (kind >= 10)
                    detail[x] = sign * std::ldexp(1.0f + kind / 16.0f, exponent(random));
                else
                    detail[x] = std::ldexp(static_cast<float>(luma(random)), -(kind % 4));
            }
            std::vector<int16_t> rebuiltByReference = current, rebuilt = current;
            RebuildCurrentRowReference(p, WritableLumaRun{rebuiltByReference.data(), step}, n,
                                       count, detail.data());
            c.set->RebuildCurrentRow(p, WritableLumaRun{rebuilt.data(), step}, n, count,
                                     detail.data());
            for (size_t i = 0; i < elements; ++i) {
                ASSERT_EQ(rebuilt[i], rebuiltByReference[i])
                    << where << ": element " << i << ", detail " << detail[i / step];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, BatchKernels, ::testing::ValuesIn(BatchLevels()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             return info.param.name;
                         });

// The split the wide temporal forms round with, against the float conversion: every tie (at one
// scale; the split does not see the scale), doubles of every length around the temporal
// stages' range, and its ends.
TEST(FloatPrecisionRounding, MatchesTheFloatConversion) {
    const auto viaFloat = [](double x) { return static_cast<double>(static_cast<float>(x)); };
    for (int64_t odd = (int64_t{1} << 24) + 1; odd < (int64_t{1} << 25); odd += 2) {
        for (const double x : {std::ldexp(static_cast<double>(odd), -20),
                               std::ldexp(-static_cast<double>(odd), -20)}) {
            const double rounded = RoundedToFloatPrecision(x);
            if (rounded != viaFloat(x)) {
                FAIL() << "tie " << std::hexfloat << x << ": " << rounded << ", float "
                       << viaFloat(x);
            }
        }
    }
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int32_t> exponent(-40, 17), length(1, 53);
    for (int32_t i = 0; i < 1000000; ++i) {
        // A random significand of random length, so that short ones (exact in float) and long
        // ones both come up.
        const int32_t bits = length(random);
        const uint64_t significand = (random() >> (64 - bits)) | (uint64_t{1} << (bits - 1));
        const double x = std::ldexp(static_cast<double>(significand), exponent(random) - bits) *
                         ((i & 1) ? -1.0 : 1.0);
        ASSERT_EQ(RoundedToFloatPrecision(x), viaFloat(x)) << std::hexfloat << x;
    }
    for (const double x : {0.0, 0x1p-126, 0x1.fffffffffffffp-127, 0x1.fffffefffffffp126,
                           0x1.ffffffp126, -0x1p-26, 0x1.0000018p17}) {
        EXPECT_EQ(RoundedToFloatPrecision(x), viaFloat(x)) << std::hexfloat << x;
    }
    EXPECT_FALSE(std::signbit(RoundedToFloatPrecision(0.0)));
}

// Under an emulated processor the AVX2 forms must really run; natively the AVX-512 forms too.
TEST(BatchKernelsReach, TheSetsTheProcessorHas) {
    const char* cpu = std::getenv("VENTHRA_TEST_CPU");
    if (cpu != nullptr && std::string(cpu) == "Haswell") {
        EXPECT_TRUE(ProcessorRuns(LevelAvx2));
        EXPECT_FALSE(ProcessorRuns(LevelAvx512));
    }
    if (cpu == nullptr) GTEST_SKIP() << "native run: whatever this processor has";
}

}  // namespace
}  // namespace venthra

#endif
