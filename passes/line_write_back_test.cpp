// The vector write-backs against the pixel-by-pixel rule they replace, on random luma over the
// whole 16-bit range (differences need 17 bits), thresholds from 0 up, and filtered samples
// with fractions, of both signs, and beyond the 32-bit range or NaN (where the luma comes
// from the 64-bit truncation).
#include "passes/line_write_back.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "kernels/luma_sample.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

// Checked at run time so that the tests skip, rather than stop on an unknown instruction, on a
// processor without AVX2; __builtin_cpu_init runs before the feature query.
bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The reference rule for one pixel. The comparisons are strict, so a difference equal to a
// threshold never takes; with a threshold of 0, any nonzero difference counts.
bool Takes(int32_t v, int32_t previous, int32_t next, int32_t before, int32_t after,
           int32_t spatial, int32_t temporal) {
    return std::abs(v - previous) > temporal && std::abs(v - next) > temporal &&
           (std::abs(v - before) > spatial || std::abs(v - after) > spatial);
}

// Each round gets its own generator. A spread of 32768 covers the whole int16 range, where
// differences reach 65535 and need 17 bits. A spread of 300 keeps values close, so thresholds up
// to 150 fall on both sides often.
struct Values {
    std::mt19937 random;
    int32_t lumaSpread;  // luma in [-spread, spread)
    bool extremes;       // filtered samples beyond the 32-bit range and NaN now and then

    int16_t Luma() {
        return static_cast<int16_t>(
            std::uniform_int_distribution<int32_t>(-lumaSpread, lumaSpread - 1)(random));
    }
    // With extremes set, 3 of the 20 picks are NaN, -3e9 or 5e12, all outside the 32-bit range,
    // and they push the code onto its scalar fallbacks. The other picks reach ±70000, past int16,
    // so the kept low 16 bits wrap.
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

TEST(LineWriteBack, AcrossLinesMatchesLineByLine) {
    if (!ProcessorHasAvx2()) GTEST_SKIP() << "this processor lacks AVX2";
    for (int32_t round = 0; round < 400; ++round) {
        // Seeding with the round number makes a failing round reproducible. Even rounds use the
        // full range, and every fifth round adds the extreme samples.
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, round % 5 == 0};
        const int32_t lineCount = std::uniform_int_distribution<int32_t>(2, 1024)(values.random);
        std::uniform_int_distribution<int32_t> line(0, lineCount - 1);
        int32_t firstLine = line(values.random), lastLine = line(values.random);
        if (round % 4 == 0) firstLine = 0;
        if (round % 4 == 1) lastLine = lineCount - 1;
        if (firstLine > lastLine) std::swap(firstLine, lastLine);
        std::vector<int16_t> current(lineCount), previous(lineCount), next(lineCount);
        std::vector<float> filtered(lineCount);
        for (int32_t i = 0; i < lineCount; ++i) {
            current[i] = values.Luma();
            previous[i] = values.Luma();
            next[i] = values.Luma();
            filtered[i] = values.Filtered();
        }
        const int32_t spatial = values.Threshold(), temporal = values.Threshold();

        // The expected lines are written in place and in order, so each line sees the new value of
        // the line before it. The vector code reproduces that chain with its prefix over the
        // decision bits.
        std::vector<int16_t> expected = current;
        for (int32_t i = firstLine; i <= lastLine; ++i) {
            // The after neighbour has not been written yet when it is read here.
            const int32_t before = i == 0 ? 1 : i - 1;
            const int32_t after = i == lineCount - 1 ? before : i + 1;
            if (Takes(expected[i], previous[i], next[i], expected[before], expected[after], spatial,
                      temporal)) {
                expected[i] = LumaFromSample(filtered[i]);
            }
        }
        WriteBackAcrossAvx2(current.data(), previous.data(), next.data(), filtered.data(),
                            firstLine, lastLine, lineCount, spatial, temporal);
        ASSERT_EQ(current, expected) << "round " << round << ": lines " << firstLine << ".."
                                     << lastLine << " of " << lineCount;
    }
}

TEST(LineWriteBack, AlongALineMatchesPixelByPixel) {
    if (!ProcessorHasAvx2()) GTEST_SKIP() << "this processor lacks AVX2";
    for (int32_t round = 0; round < 400; ++round) {
        Values values{std::mt19937(round), round % 2 == 0 ? 32768 : 300, round % 5 == 0};
        // Lengths start at 1, so ranges shorter than one block of eight run only through the
        // scalar tail.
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
        // The neighbours here are separate arrays that are never written, so each pixel's decision
        // is independent of the others.
        for (int32_t j = first; j <= last; ++j) {
            if (Takes(line[j], previous[j], next[j], before[j], after[j], spatial, temporal)) {
                expected[j] = LumaFromSample(filtered[j]);
            }
        }
        WriteBackContiguousAvx2(
            WriteBackLines{line.data(), before.data(), after.data(), previous.data(), next.data()},
            first, last, filtered.data(), spatial, temporal);
        ASSERT_EQ(line, expected) << "round " << round << ": samples " << first << ".." << last;
    }
}

}  // namespace
}  // namespace venthra

#endif
