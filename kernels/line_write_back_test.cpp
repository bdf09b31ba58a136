// Every set's vector write-backs against the pixel-by-pixel rule they replace, on random luma
// over the whole 16-bit range (differences need 17 bits), thresholds from 0 up, and filtered
// samples with fractions, of both signs, and beyond the 32-bit range or NaN (where the luma
// comes from the 64-bit truncation). The lines across read their samples from the set's batch
// layout, with junk in the lanes of lines that do not exist. Pixels lie next to each other (16-bit
// planes) or three elements apart (the host's pixel records).
#include "kernels/line_write_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/luma_sample.h"
#include "testing/levels.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

using WriteBackCase = BatchLevel;

bool Takes(int32_t v, int32_t previous, int32_t next, int32_t before, int32_t after,
           int32_t spatial, int32_t temporal) {
    return std::abs(v - previous) > temporal && std::abs(v - next) > temporal &&
           (std::abs(v - before) > spatial || std::abs(v - after) > spatial);
}

struct Values {
    std::mt19937 random;
    int32_t lumaSpread;  // luma in [-spread, spread)
    bool extremes;       // filtered samples beyond the 32-bit range and NaN now and then

    int16_t Luma() {
        return static_cast<int16_t>(
            std::uniform_int_distribution<int32_t>(-lumaSpread, lumaSpread - 1)(random));
    }
    float Filtered() {
        const int32_t pick = std::uniform_int_distribution<int32_t>(0, 19)(random);
        if (extremes && pick == 0) return std::numeric_limits<float>::quiet_NaN();
        if (extremes && pick == 1) return -3e9f;
        if (extremes && pick == 2) return 5e12f;
        return std::uniform_real_distribution<float>(-70000.0f, 70000.0f)(random);
    }
    int32_t Threshold() {
        return std::uniform_int_distribution<int32_t>(0, lumaSpread / 2)(random);
    }
};

// Pixels `step` elements apart, the elements between them (chroma in the host's records) holding
// values the write-back must leave alone; nothing follows the last pixel, so reading past it
// is caught by the sanitizer builds.
constexpr int16_t kBetween = -12345;

std::vector<int16_t> Spaced(const std::vector<int16_t>& pixels, ptrdiff_t step) {
    std::vector<int16_t> spaced((pixels.size() - 1) * step + 1, kBetween);
    for (size_t k = 0; k < pixels.size(); ++k) spaced[k * step] = pixels[k];
    return spaced;
}

// The pixels back, after checking that nothing between them changed.
std::vector<int16_t> Unspaced(const std::vector<int16_t>& spaced, ptrdiff_t step) {
    std::vector<int16_t> pixels;
    for (size_t k = 0; k < spaced.size(); ++k) {
        if (k % step == 0) {
            pixels.push_back(spaced[k]);
        } else {
            EXPECT_EQ(spaced[k], kBetween) << "element " << k << " between pixels";
        }
    }
    return pixels;
}

const ptrdiff_t kSteps[] = {1, 3};

// One sample position of lineCount lines across, and what the per-line write-back makes of it.
struct Across {
    std::vector<int16_t> current, previous, next;
    std::vector<float> filtered;  // line i's sample
    int32_t firstLine, lastLine, spatial, temporal;

    std::vector<int16_t> Expected() const {
        std::vector<int16_t> expected = current;
        const int32_t lineCount = static_cast<int32_t>(current.size());
        for (int32_t i = firstLine; i <= lastLine; ++i) {
            const int32_t before = i == 0 ? 1 : i - 1;
            const int32_t after = i == lineCount - 1 ? before : i + 1;
            if (Takes(expected[i], previous[i], next[i], expected[before], expected[after], spatial,
                      temporal)) {
                expected[i] = LumaFromSample(filtered[i]);
            }
        }
        return expected;
    }

    // Runs the entry on the samples laid out as `lanes`-lane batches (one of several sample
    // positions, so the batch stride is not the lanes' width); spare lanes hold junk.
    std::vector<int16_t> Written(const BatchKernelSet& set, ptrdiff_t step) const {
        const int32_t lanes = set.lanes;
        constexpr int32_t kPositions = 3, kPosition = 1;
        const ptrdiff_t batchStride = ptrdiff_t{kPositions} * lanes;
        const int32_t count = lastLine - firstLine + 1;
        const int32_t batches = (count + lanes - 1) / lanes;
        const float junk[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -3e9f, 0.5f};
        std::vector<float> layout(static_cast<size_t>(batches * batchStride));
        for (size_t k = 0; k < layout.size(); ++k) layout[k] = junk[k % 4];
        for (int32_t l = 0; l < count; ++l) {
            layout[l / lanes * batchStride + kPosition * lanes + l % lanes] =
                filtered[firstLine + l];
        }
        std::vector<int16_t> written = Spaced(current, step);
        const std::vector<int16_t> previousSpaced = Spaced(previous, step);
        const std::vector<int16_t> nextSpaced = Spaced(next, step);
        set.WriteBackAcross(written.data(), previousSpaced.data(), nextSpaced.data(), step,
                            AcrossPositions{1, 0, 0, 0}, layout.data() + kPosition * lanes,
                            batchStride, firstLine, lastLine, static_cast<int32_t>(current.size()),
                            spatial, temporal);
        return Unspaced(written, step);
    }
};

class LineWriteBack : public ::testing::TestWithParam<WriteBackCase> {
protected:
    void SetUp() override {
        if (!ProcessorRuns(GetParam().level)) {
            GTEST_SKIP() << "this processor lacks " << GetParam().needs;
        }
    }
    const BatchKernelSet& Set() const { return *GetParam().set; }
};

TEST_P(LineWriteBack, AcrossLinesMatchesLineByLine) {
    for (int32_t round = 0; round < 400; ++round) {
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, round % 5 == 0};
        const int32_t lineCount = std::uniform_int_distribution<int32_t>(2, 1024)(values.random);
        std::uniform_int_distribution<int32_t> line(0, lineCount - 1);
        Across a;
        a.firstLine = line(values.random);
        a.lastLine = line(values.random);
        if (round % 4 == 0) a.firstLine = 0;
        if (round % 4 == 1) a.lastLine = lineCount - 1;
        if (a.firstLine > a.lastLine) std::swap(a.firstLine, a.lastLine);
        for (int32_t i = 0; i < lineCount; ++i) {
            a.current.push_back(values.Luma());
            a.previous.push_back(values.Luma());
            a.next.push_back(values.Luma());
            a.filtered.push_back(values.Filtered());
        }
        a.spatial = values.Threshold();
        a.temporal = values.Threshold();
        for (const ptrdiff_t step : kSteps) {
            ASSERT_EQ(a.Written(Set(), step), a.Expected())
                << "round " << round << ", pixels " << step << " apart: lines " << a.firstLine
                << ".." << a.lastLine << " of " << lineCount;
        }
    }
}

// One sample beyond the 32-bit range (where the luma comes from the 64-bit truncation) among
// ordinary ones, at the edges of batches and of 64-line words: the lines before it may already
// be decided and written, and the rest must still come out as line by line.
TEST_P(LineWriteBack, AcrossLinesWithOneSampleOutOfRange) {
    const float kOutOfRange[] = {-3e9f, 5e12f, 2147483648.0f, -2147483904.0f,
                                 std::numeric_limits<float>::quiet_NaN()};
    const int32_t kLines[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 300, 718, 719};
    for (int32_t round = 0; round < 40; ++round) {
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, false};
        Across a;
        constexpr int32_t kLineCount = 720;
        a.firstLine = round % 3 == 0 ? 0 : 1;
        a.lastLine = round % 3 == 1 ? kLineCount - 1 : kLineCount - 2;
        for (int32_t i = 0; i < kLineCount; ++i) {
            a.current.push_back(values.Luma());
            a.previous.push_back(values.Luma());
            a.next.push_back(values.Luma());
            a.filtered.push_back(values.Filtered());
        }
        a.spatial = values.Threshold() / 4;
        a.temporal = values.Threshold() / 4;
        for (const int32_t line : kLines) {
            Across one = a;
            one.filtered[line] = kOutOfRange[(round + line) % 5];
            for (const ptrdiff_t step : kSteps) {
                ASSERT_EQ(one.Written(Set(), step), one.Expected())
                    << "round " << round << ", pixels " << step << " apart: line " << line
                    << " out of range, lines " << one.firstLine << ".." << one.lastLine;
            }
        }
    }
}

// Runs of lines that take only because the line before took, started and broken at random:
// the decisions must carry across batches and across the 64-line words they settle in, from
// either end of the image.
TEST_P(LineWriteBack, AcrossLinesCarriesRunsOverBlockEdges) {
    constexpr int32_t kSpatial = 10, kBase = 1000;
    for (int32_t round = 0; round < 300; ++round) {
        std::mt19937 random(round);
        const int32_t lineCount = std::uniform_int_distribution<int32_t>(2, 1024)(random);
        std::uniform_int_distribution<int32_t> margin(0, 40);
        Across a;
        a.spatial = kSpatial;
        a.temporal = 0;
        a.firstLine = round % 3 == 0 ? 0 : margin(random);
        a.lastLine = round % 3 == 1 ? lineCount - 1 : lineCount - 1 - margin(random);
        if (a.firstLine >= lineCount) a.firstLine = 0;
        if (a.lastLine < a.firstLine) a.lastLine = lineCount - 1;
        // Runs of a few lines up to a few hundred.
        const int32_t oneIn = round % 2 == 0 ? 30 : 300;
        std::uniform_int_distribution<int32_t> pick(0, oneIn - 1);
        for (int32_t i = 0; i < lineCount; ++i) {
            // A follower equals the lines around it and differs only from the new value of the
            // line before (kBase + 2 * kSpatial), so it takes exactly when that line took. A
            // starter differs from everything around it and takes; a stopper matches its
            // neighbouring frames and keeps.
            const int32_t kind = pick(random);
            const int16_t v = kind == 0 ? kBase + 5 * kSpatial : kBase;
            a.current.push_back(v);
            a.previous.push_back(kind == 1 ? v : v + 5 * kSpatial);
            a.next.push_back(kind == 1 ? v : v - 5 * kSpatial);
            a.filtered.push_back(kBase + 2 * kSpatial + 0.25f);
        }
        for (const ptrdiff_t step : kSteps) {
            ASSERT_EQ(a.Written(Set(), step), a.Expected())
                << "round " << round << ", pixels " << step << " apart: lines " << a.firstLine
                << ".." << a.lastLine << " of " << lineCount;
        }
    }
}

// Several sample positions in one call, as the column pass makes them: each position its own
// line-by-line write-back, whatever the number of positions (one, a part of a group, groups and
// a part), wherever the lines start and end in a batch, with runs of taking lines across
// batches, and with samples beyond the 32-bit range in some positions and not others. The
// images of each position lie a different number of elements apart, so mixing up the steps
// shows.
TEST_P(LineWriteBack, AcrossSeveralPositionsMatchesLineByLine) {
    const int32_t kPositionCounts[] = {1, 2, 15, 16, 17, 31, 32, 40};
    const ptrdiff_t kPositionGap[] = {0, 5, 9};  // elements after each position's lines
    for (int32_t round = 0; round < 128; ++round) {
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, round % 3 == 0};
        const int32_t positionCount = kPositionCounts[round % 8];
        int32_t lineCount = std::uniform_int_distribution<int32_t>(2, 300)(values.random);
        std::uniform_int_distribution<int32_t> line(0, lineCount - 1);
        int32_t firstLine = line(values.random), lastLine = line(values.random);
        if (round % 4 == 0) firstLine = 0;
        if (round % 4 == 1) lastLine = lineCount - 1;
        if (round % 4 == 2) {  // whole batches inside the image
            firstLine = std::min(17, lineCount - 1);
            lastLine = std::max(firstLine, lineCount - 3);
        }
        if (round >= 96) {
            // Whole batches reaching the image's first line, its last, or both (16 lines: one
            // batch that is both), as the columns of a whole picture make them.
            lineCount = 16 * (1 + round % 5);
            firstLine = round % 3 == 0 || lineCount == 16 ? 0 : 16;
            lastLine = round % 3 == 1 && lineCount >= 48 ? lineCount - 17 : lineCount - 1;
        }
        if (firstLine > lastLine) std::swap(firstLine, lastLine);
        int32_t spatial = values.Threshold() / (round % 5 == 0 ? 8 : 1);
        int32_t temporal = values.Threshold() / (round % 5 == 0 ? 8 : 1);
        const bool runs = round % 6 == 5;
        // Now and then a threshold that every difference exceeds, or that none does (two
        // 16-bit luma values differ by at most 65535), with one group of positions or more.
        const int32_t kBeyond[] = {-1, -40000, 65535, 70000};
        if (!runs && round % 8 == 3) spatial = kBeyond[round / 8 % 4];
        if (!runs && round % 8 == 7) temporal = kBeyond[round / 8 % 4];
        std::vector<Across> expected(positionCount);
        for (Across& a : expected) {
            a.firstLine = firstLine;
            a.lastLine = lastLine;
            a.spatial = spatial;
            a.temporal = temporal;
            for (int32_t i = 0; i < lineCount; ++i) {
                if (runs) {  // as in AcrossLinesCarriesRunsOverBlockEdges, at random
                    const int32_t kind =
                        std::uniform_int_distribution<int32_t>(0, 29)(values.random);
                    const int16_t v = static_cast<int16_t>(kind == 0 ? 1000 + 5 * spatial : 1000);
                    a.current.push_back(v);
                    a.previous.push_back(
                        static_cast<int16_t>(kind == 1 ? v : v + 5 * temporal + 1));
                    a.next.push_back(static_cast<int16_t>(kind == 1 ? v : v - 5 * temporal - 1));
                    a.filtered.push_back(1000 + 2 * spatial + 0.25f);
                } else {
                    a.current.push_back(values.Luma());
                    a.previous.push_back(values.Luma());
                    a.next.push_back(values.Luma());
                    a.filtered.push_back(values.Filtered());
                }
            }
        }
        for (const ptrdiff_t step : kSteps) {
            const int32_t lanes = Set().lanes;
            const int32_t count = lastLine - firstLine + 1;
            const int32_t batches = (count + lanes - 1) / lanes;
            // Every position of a batch holds its lanes' samples, one row of lanes each.
            const ptrdiff_t batchStride = ptrdiff_t{positionCount + 2} * lanes;
            std::vector<float> layout(static_cast<size_t>(batches * batchStride),
                                      std::numeric_limits<float>::quiet_NaN());
            const ptrdiff_t spaced = (lineCount - 1) * step + 1;
            const ptrdiff_t currentStep = spaced + kPositionGap[round % 3];
            const ptrdiff_t previousStep = spaced + kPositionGap[(round + 1) % 3];
            const ptrdiff_t nextStep = spaced + kPositionGap[(round + 2) % 3];
            std::vector<int16_t> current(positionCount * currentStep, kBetween);
            std::vector<int16_t> previous(positionCount * previousStep, kBetween);
            std::vector<int16_t> next(positionCount * nextStep, kBetween);
            for (int32_t k = 0; k < positionCount; ++k) {
                const Across& a = expected[k];
                for (int32_t i = 0; i < lineCount; ++i) {
                    current[k * currentStep + i * step] = a.current[i];
                    previous[k * previousStep + i * step] = a.previous[i];
                    next[k * nextStep + i * step] = a.next[i];
                }
                for (int32_t l = 0; l < count; ++l) {
                    layout[l / lanes * batchStride + k * lanes + l % lanes] =
                        a.filtered[firstLine + l];
                }
            }
            Set().WriteBackAcross(
                current.data(), previous.data(), next.data(), step,
                AcrossPositions{positionCount, currentStep, previousStep, nextStep}, layout.data(),
                batchStride, firstLine, lastLine, lineCount, spatial, temporal);
            for (int32_t k = 0; k < positionCount; ++k) {
                std::vector<int16_t> position;
                for (ptrdiff_t e = 0; e < currentStep; ++e) {
                    if (e < spaced) {
                        position.push_back(current[k * currentStep + e]);
                    } else {
                        ASSERT_EQ(current[k * currentStep + e], kBetween)
                            << "round " << round << ": element " << e << " after position " << k
                            << " of " << positionCount << ", lines " << firstLine << ".."
                            << lastLine << " of " << lineCount;
                    }
                }
                ASSERT_EQ(Unspaced(position, step), expected[k].Expected())
                    << "round " << round << ", pixels " << step << " apart: position " << k
                    << " of " << positionCount << ", lines " << firstLine << ".." << lastLine
                    << " of " << lineCount;
            }
        }
    }
}

// Whole groups of positions whose lines reach the image's first and last lines, every line
// close to the lines beside it and far from both neighbouring frames: only a line that differs
// from a neighbour takes. What lies outside the image (a neighbouring position's luma, or
// nothing) would make the edge lines take if it were read, and so would the first line's own
// new luma, which it must not be compared with either.
TEST_P(LineWriteBack, AcrossWholeGroupsAtTheImagesEdges) {
    struct Case {
        int32_t positions, lineCount;
        int32_t spike;  // a line that differs from the lines beside it, or -1
    };
    const Case cases[] = {{16, 16, -1}, {16, 48, -1}, {32, 32, 0},
                          {32, 48, 47}, {16, 64, 16}, {32, 16, 15}};
    constexpr int32_t kSpatial = 100, kTemporal = 100;
    for (const Case& c : cases) {
        std::vector<Across> positions(c.positions);
        for (int32_t k = 0; k < c.positions; ++k) {
            Across& a = positions[k];
            a.firstLine = 0;
            a.lastLine = c.lineCount - 1;
            a.spatial = kSpatial;
            a.temporal = kTemporal;
            for (int32_t i = 0; i < c.lineCount; ++i) {
                // Positions far apart in luma, lines of one position 0..20 apart.
                const int32_t v = 3000 * (k % 8) - 9000 + 10 * ((i + k) % 3);
                a.current.push_back(static_cast<int16_t>(i == c.spike ? v + 5 * kSpatial : v));
                a.previous.push_back(static_cast<int16_t>(v + 5 * kTemporal));
                a.next.push_back(static_cast<int16_t>(v - 5 * kTemporal));
                a.filtered.push_back(static_cast<float>(v) + 7.75f + 3.0f * i);
            }
        }
        const int32_t lanes = Set().lanes;
        const ptrdiff_t batchStride = ptrdiff_t{c.positions} * lanes;
        std::vector<float> layout((c.lineCount + lanes - 1) / lanes * batchStride);
        std::vector<int16_t> current, previous, next;
        for (int32_t k = 0; k < c.positions; ++k) {
            const Across& a = positions[k];
            current.insert(current.end(), a.current.begin(), a.current.end());
            previous.insert(previous.end(), a.previous.begin(), a.previous.end());
            next.insert(next.end(), a.next.begin(), a.next.end());
            for (int32_t l = 0; l < c.lineCount; ++l) {
                layout[l / lanes * batchStride + k * lanes + l % lanes] = a.filtered[l];
            }
        }
        Set().WriteBackAcross(current.data(), previous.data(), next.data(), 1,
                              AcrossPositions{c.positions, c.lineCount, c.lineCount, c.lineCount},
                              layout.data(), batchStride, 0, c.lineCount - 1, c.lineCount, kSpatial,
                              kTemporal);
        for (int32_t k = 0; k < c.positions; ++k) {
            const std::vector<int16_t> written(current.begin() + k * c.lineCount,
                                               current.begin() + (k + 1) * c.lineCount);
            ASSERT_EQ(written, positions[k].Expected())
                << c.positions << " positions of " << c.lineCount << " lines, spike at line "
                << c.spike << ": position " << k;
        }
    }
}

// One sample beyond the 32-bit range at one position of a full group, at lines inside the
// image where the positions are walked side by side: the others must not notice, and that one
// must come out as line by line from there on.
TEST_P(LineWriteBack, AcrossPositionsWithOneSampleOutOfRange) {
    constexpr int32_t kPositions = 16, kLineCount = 200;
    const int32_t kLines[] = {16, 17, 31, 32, 47, 100, 175, 176, 191};
    for (int32_t round = 0; round < 18; ++round) {
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, false};
        const int32_t spatial = values.Threshold() / 4, temporal = values.Threshold() / 4;
        std::vector<Across> positions(kPositions);
        for (Across& a : positions) {
            a.firstLine = 0;
            a.lastLine = kLineCount - 1;
            a.spatial = spatial;
            a.temporal = temporal;
            for (int32_t i = 0; i < kLineCount; ++i) {
                a.current.push_back(values.Luma());
                a.previous.push_back(values.Luma());
                a.next.push_back(values.Luma());
                a.filtered.push_back(values.Filtered());
            }
        }
        const int32_t outOfRangeLine = kLines[round % 9];
        const int32_t outOfRangePosition = (round * 7) % kPositions;
        positions[outOfRangePosition].filtered[outOfRangeLine] = round % 2 == 0 ? -3e9f : 5e12f;
        const int32_t lanes = Set().lanes;
        const ptrdiff_t batchStride = ptrdiff_t{kPositions} * lanes;
        std::vector<float> layout((kLineCount + lanes - 1) / lanes * batchStride);
        std::vector<int16_t> current, previous, next;
        for (int32_t k = 0; k < kPositions; ++k) {
            const Across& a = positions[k];
            current.insert(current.end(), a.current.begin(), a.current.end());
            previous.insert(previous.end(), a.previous.begin(), a.previous.end());
            next.insert(next.end(), a.next.begin(), a.next.end());
            for (int32_t l = 0; l < kLineCount; ++l) {
                layout[l / lanes * batchStride + k * lanes + l % lanes] = a.filtered[l];
            }
        }
        Set().WriteBackAcross(current.data(), previous.data(), next.data(), 1,
                              AcrossPositions{kPositions, kLineCount, kLineCount, kLineCount},
                              layout.data(), batchStride, 0, kLineCount - 1, kLineCount, spatial,
                              temporal);
        for (int32_t k = 0; k < kPositions; ++k) {
            const std::vector<int16_t> written(current.begin() + k * kLineCount,
                                               current.begin() + (k + 1) * kLineCount);
            ASSERT_EQ(written, positions[k].Expected())
                << "round " << round << ": position " << k << ", line " << outOfRangeLine
                << " of position " << outOfRangePosition << " out of range";
        }
    }
}

TEST_P(LineWriteBack, AlongALineMatchesPixelByPixel) {
    for (int32_t round = 0; round < 400; ++round) {
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, round % 5 == 0};
        const int32_t length = std::uniform_int_distribution<int32_t>(1, 1024)(values.random);
        std::uniform_int_distribution<int32_t> sample(0, length - 1);
        int32_t first = sample(values.random), last = sample(values.random);
        if (first > last) std::swap(first, last);
        std::vector<int16_t> line(length), before(length), after(length), previous(length),
            next(length);
        std::vector<float> filtered(length);
        for (int32_t j = 0; j < length; ++j) {
            line[j] = values.Luma();
            before[j] = values.Luma();
            after[j] = values.Luma();
            previous[j] = values.Luma();
            next[j] = values.Luma();
            filtered[j] = values.Filtered();
        }
        const int32_t spatial = values.Threshold(), temporal = values.Threshold();
        std::vector<int16_t> expected = line;
        for (int32_t j = first; j <= last; ++j) {
            if (Takes(line[j], previous[j], next[j], before[j], after[j], spatial, temporal)) {
                expected[j] = LumaFromSample(filtered[j]);
            }
        }
        for (const ptrdiff_t step : kSteps) {
            std::vector<int16_t> written = Spaced(line, step);
            const std::vector<int16_t> beforeSpaced = Spaced(before, step),
                                       afterSpaced = Spaced(after, step),
                                       previousSpaced = Spaced(previous, step),
                                       nextSpaced = Spaced(next, step);
            Set().WriteBackAlong(
                WriteBackLines{written.data(), beforeSpaced.data(), afterSpaced.data(),
                               previousSpaced.data(), nextSpaced.data()},
                step, first, last, filtered.data(), spatial, temporal);
            ASSERT_EQ(Unspaced(written, step), expected)
                << "round " << round << ", pixels " << step << " apart: samples " << first << ".."
                << last;
        }
    }
}

// One call of the set's row write-back on rows firstRow .. firstRow + lineCount - 1 of `image`
// against the pixel-by-pixel rule applied line after line.
void CheckRowsFromTheBatch(const BatchKernelSet& set, std::vector<int16_t>& image,
                           std::vector<int16_t>& previous, std::vector<int16_t>& next,
                           int32_t width, int32_t height, int32_t firstRow, int32_t lineCount,
                           int32_t first, int32_t last, const std::vector<float>& batch,
                           int32_t spatial, int32_t temporal, const std::string& where) {
    const int32_t lanes = set.lanes;
    std::vector<int16_t> expected = image;
    auto row = [&](std::vector<int16_t>& of, int32_t i) { return of.data() + i * width; };
    for (int32_t l = 0; l < lineCount; ++l) {
        const int32_t i = firstRow + l;
        const int32_t before = i == 0 ? 1 : i - 1;
        const int32_t after = i == height - 1 ? before : i + 1;
        for (int32_t j = first; j <= last; ++j) {
            if (Takes(row(expected, i)[j], row(previous, i)[j], row(next, i)[j],
                      row(expected, before)[j], row(expected, after)[j], spatial, temporal)) {
                row(expected, i)[j] = LumaFromSample(batch[j * lanes + l]);
            }
        }
    }
    std::vector<WriteBackLines> lines;
    for (int32_t l = 0; l < lineCount; ++l) {
        const int32_t i = firstRow + l;
        const int32_t before = i == 0 ? 1 : i - 1;
        const int32_t after = i == height - 1 ? before : i + 1;
        lines.push_back(WriteBackLines{row(image, i), row(image, before), row(image, after),
                                       row(previous, i), row(next, i)});
    }
    set.WriteBackRows(lines.data(), lineCount, first, last, batch.data(), spatial, temporal);
    ASSERT_EQ(image, expected) << where << ": rows " << firstRow << ".." << firstRow + lineCount - 1
                               << " of " << height << ", samples " << first << ".." << last
                               << " of " << width;
}

// Rows of a plane written back straight from the batch: a batch of 1..16 lines anywhere in an
// image (its first and last rows included, whose two neighbours are one line), against the
// pixel-by-pixel rule line after line. Spare lanes hold junk no real lane may see; some rounds
// put samples beyond the 32-bit range or NaN among the real ones.
TEST_P(LineWriteBack, RowsFromTheBatchMatchLineByLine) {
    if (Set().WriteBackRows == nullptr) GTEST_SKIP() << "the set writes rows back line by line";
    const int32_t lanes = Set().lanes;
    for (int32_t round = 0; round < 300; ++round) {
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, round % 3 == 0};
        const int32_t width = std::uniform_int_distribution<int32_t>(1, 800)(values.random);
        const int32_t height = std::uniform_int_distribution<int32_t>(2, 50)(values.random);
        // Every other pair of rounds a full batch, where the last lane is a real line.
        const int32_t lineCount =
            (round / 2) % 2 == 0
                ? std::min(lanes, height)
                : std::uniform_int_distribution<int32_t>(1, std::min(lanes, height))(values.random);
        int32_t firstRow =
            std::uniform_int_distribution<int32_t>(0, height - lineCount)(values.random);
        if (round % 4 == 0) firstRow = 0;
        if (round % 4 == 1) firstRow = height - lineCount;
        std::uniform_int_distribution<int32_t> sample(0, width - 1);
        int32_t first = sample(values.random), last = sample(values.random);
        if (first > last) std::swap(first, last);
        if (round % 5 == 0) first = 0, last = width - 1;

        const size_t size = static_cast<size_t>(width) * height;
        std::vector<int16_t> image(size), previous(size), next(size);
        for (size_t k = 0; k < size; ++k) {
            image[k] = values.Luma();
            previous[k] = values.Luma();
            next[k] = values.Luma();
        }
        const float junk[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -3e9f, 0.5f};
        std::vector<float> batch(static_cast<size_t>(width) * lanes);
        for (int32_t j = 0; j < width; ++j) {
            for (int32_t l = 0; l < lanes; ++l) {
                batch[j * lanes + l] = l < lineCount ? values.Filtered() : junk[(j + l) % 4];
            }
        }
        if (round % 3 == 1) {
            // One sample beyond the 32-bit range alone among ordinary ones, often in the last
            // lane: its block must still come out as pixel by pixel.
            const float kOutOfRange[] = {-3e9f, 5e12f, 2147483648.0f,
                                         std::numeric_limits<float>::quiet_NaN()};
            const int32_t l = round % 2 == 0 ? lineCount - 1
                                             : std::uniform_int_distribution<int32_t>(
                                                   0, lineCount - 1)(values.random);
            batch[sample(values.random) * lanes + l] = kOutOfRange[round % 4];
        }
        const int32_t spatial = values.Threshold(), temporal = values.Threshold();
        CheckRowsFromTheBatch(Set(), image, previous, next, width, height, firstRow, lineCount,
                              first, last, batch, spatial, temporal,
                              "round " + std::to_string(round));
    }
}

// Thresholds at and beyond the ends of what 16-bit luma distances reach (0 .. 65535), on luma
// at the ends of its range: distances of 65535, 65534 and 0 side by side.
TEST_P(LineWriteBack, RowsFromTheBatchWithThresholdsAtTheEdges) {
    if (Set().WriteBackRows == nullptr) GTEST_SKIP() << "the set writes rows back line by line";
    const int32_t lanes = Set().lanes;
    const int32_t kThresholds[][2] = {
        {-1, -1},       {-1, 0},          {0, -1},         {INT32_MIN, 0}, {0, INT32_MIN},
        {65533, 65533}, {65534, 0},       {0, 65534},      {65535, 0},     {0, 65535},
        {65534, 65535}, {INT32_MAX, 100}, {100, INT32_MAX}};
    const int16_t kLuma[] = {-32768, -32767, -1, 0, 32766, 32767};
    constexpr int32_t kWidth = 150, kHeight = 20;
    for (const auto& t : kThresholds) {
        std::mt19937 random(static_cast<uint32_t>(t[0] ^ t[1]));
        std::uniform_int_distribution<size_t> pick(0, std::size(kLuma) - 1);
        const size_t size = size_t{kWidth} * kHeight;
        std::vector<int16_t> image(size), previous(size), next(size);
        for (size_t k = 0; k < size; ++k) {
            image[k] = kLuma[pick(random)];
            previous[k] = kLuma[pick(random)];
            next[k] = kLuma[pick(random)];
        }
        std::vector<float> batch(size_t{kWidth} * lanes);
        for (float& f : batch) f = static_cast<float>(kLuma[pick(random)]) + 0.5f;
        const int32_t lineCount = std::min(lanes, kHeight - 2);
        CheckRowsFromTheBatch(Set(), image, previous, next, kWidth, kHeight, 1, lineCount, 3,
                              kWidth - 1, batch, t[0], t[1],
                              "thresholds " + std::to_string(t[0]) + ", " + std::to_string(t[1]));
    }
}

// Blocks where some lines take nothing (they match both neighbouring frames): the first few, every
// other one, all but one, with one sample beyond the 32-bit range in a line before, at or after
// the first line that takes, or none. The lines that may take must come out as pixel by pixel
// (reading the quiet lines beside them as they are), and the quiet lines untouched. The spatial
// threshold splits the luma differences about evenly.
TEST_P(LineWriteBack, RowsFromTheBatchWithQuietLines) {
    if (Set().WriteBackRows == nullptr) GTEST_SKIP() << "the set writes rows back line by line";
    const int32_t lanes = Set().lanes;
    const uint32_t all = (1u << lanes) - 1;
    struct Case {
        uint32_t quiet;      // bit l: line l equals both neighbouring frames
        int32_t outOfRange;  // the line with a sample beyond the 32-bit range; -1: none
    };
    const Case kCases[] = {{0, -1},
                           {1, -1},
                           {all >> 1, -1},
                           {0x7, 1},
                           {0x7, 3},
                           {0x7, lanes - 1},
                           {all >> 1, 0},
                           {all >> 1, lanes - 1},
                           {0x5555 & all, -1},
                           {0xAAAA & all, -1},
                           {0x5555 & all, 2},
                           {all & ~(1u << (lanes / 2)), -1},
                           {all, -1},
                           {all, 0}};
    constexpr int32_t kWidth = 100, kHeight = 24;
    for (const Case& c : kCases) {
        Values values{std::mt19937(c.quiet * 31 + static_cast<uint32_t>(c.outOfRange)), 2000,
                      false};
        const size_t size = size_t{kWidth} * kHeight;
        std::vector<int16_t> image(size), previous(size), next(size);
        for (size_t k = 0; k < size; ++k) {
            image[k] = values.Luma();
            previous[k] = values.Luma();
            next[k] = values.Luma();
        }
        constexpr int32_t kFirstRow = 2;
        for (int32_t l = 0; l < lanes; ++l) {
            if (((c.quiet >> l) & 1) == 0) continue;
            for (int32_t j = 0; j < kWidth; ++j) {
                const size_t at = static_cast<size_t>(kFirstRow + l) * kWidth + j;
                previous[at] = next[at] = image[at];
            }
        }
        std::vector<float> batch(size_t{kWidth} * lanes);
        for (float& f : batch) f = values.Filtered();
        if (c.outOfRange >= 0) batch[size_t{45} * lanes + c.outOfRange] = -3e9f;
        std::ostringstream where;
        where << "quiet lines " << std::hex << c.quiet << std::dec << ", out of range in line "
              << c.outOfRange;
        CheckRowsFromTheBatch(Set(), image, previous, next, kWidth, kHeight, kFirstRow, lanes, 0,
                              kWidth - 1, batch, 1000, 10, where.str());
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, LineWriteBack, ::testing::ValuesIn(BatchLevels()),
                         [](const ::testing::TestParamInfo<WriteBackCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace venthra

#endif
