// The decision's row kernels of every level this processor runs against the reference forms,
// value for value: at every width from 1 to the longest line (where a vector form overlaps its
// last vector or goes one sample at a time), on inputs across the ranges the decision hands
// them, with guard elements around every buffer, so that a write outside a row's [0, width)
// shows; and with every input ending where a page ends, so that a read past what a kernel may
// read faults.
#include "kernels/decision_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "testing/kernel_harness.h"
#include "testing/levels.h"
#include "testing/page_end.h"

namespace venthra {
namespace {

constexpr int32_t kLongestRow = 1024;
constexpr int32_t kGuard = 32;  // elements around every buffer, beyond a row filter's padding

// kLongestRow elements and guards around them, every one drawn from [low, high].
template <class T>
struct Row {
    Row(int64_t low, int64_t high, std::mt19937& random)
        : elements(static_cast<size_t>(kLongestRow + 2 * kGuard)) {
        std::uniform_int_distribution<int64_t> draw(low, high);
        for (T& e : elements) e = static_cast<T>(draw(random));
    }
    T* data() { return elements.data() + kGuard; }
    std::vector<T> elements;
};

using Rows32 = Row<int32_t>;
using Rows16 = Row<int16_t>;

class DecisionRowEntries : public ::testing::TestWithParam<ProcessorLevel> {
protected:
    void SetUp() override {
        if (!ProcessorRuns(GetParam())) {
            GTEST_SKIP() << "this processor does not run " << ProcessorLevelName(GetParam());
        }
        form = *KernelSetFor(GetParam()).decision;
    }

    // Runs `run` with the reference forms and with the level's at every width on copies of
    // the same outputs, and compares each output whole, guards included.
    template <class T>
    void ExpectSameAtEveryWidth(
        const char* kernel, std::vector<Row<T>*> outputs,
        const std::function<void(const DecisionRowKernels&, int32_t, std::vector<T*>)>& run) {
        std::vector<std::vector<T>> before;
        for (Row<T>* out : outputs) before.push_back(out->elements);
        for (int32_t width = 1; width <= kLongestRow; ++width) {
            std::vector<std::vector<T>> expected = before, actual = before;
            const auto starts = [](std::vector<std::vector<T>>& buffers) {
                std::vector<T*> first;
                for (std::vector<T>& b : buffers) first.push_back(b.data() + kGuard);
                return first;
            };
            run(kDecisionRowsReference, width, starts(expected));
            run(form, width, starts(actual));
            for (size_t o = 0; o < outputs.size(); ++o) {
                for (size_t i = 0; i < expected[o].size(); ++i) {
                    if (expected[o][i] != actual[o][i]) {
                        FAIL() << ProcessorLevelName(GetParam()) << " " << kernel << ", width "
                               << width << ": output " << o << " element "
                               << static_cast<int64_t>(i) - kGuard << " is " << +actual[o][i]
                               << ", reference " << +expected[o][i];
                    }
                }
            }
        }
    }

    DecisionRowKernels form{};
    std::mt19937 random{29};
};

TEST_P(DecisionRowEntries, MotionSumsOfAnyLuma) {
    std::vector<Rows16> rows;
    for (int32_t r = 0; r < 6; ++r) rows.emplace_back(-32768, 32767, random);
    const InputRows entering{rows[0].data(), rows[1].data(), rows[2].data()};
    const InputRows leaving{rows[3].data(), rows[4].data(), rows[5].data()};
    Rows32 along(-(1 << 28), 1 << 28, random), across(-(1 << 28), 1 << 28, random);
    ExpectSameAtEveryWidth<int32_t>(
        "SlideMotionSums", {&along, &across},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int32_t*> out) {
            k.SlideMotionSums(entering, leaving, width, out[0], out[1]);
        });
}

// The change of any luma; the measures from changes as large as it makes and from motion sums
// far larger than four lines of it make, the padding read like the row; the column sums on
// values as large as their sums allow (the decision's stay far below).
TEST_P(DecisionRowEntries, MeasuresAndColumnSums) {
    Rows16 temporal(-32768, 32767, random), line(-32768, 32767, random);
    Rows32 out(-1, 1, random);
    ExpectSameAtEveryWidth<int32_t>(
        "ChangeRow", {&out},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int32_t*> o) {
            k.ChangeRow(temporal.data(), line.data(), width, o[0]);
        });

    Rows32 change(-65535, 65535, random);
    Rows32 along(-(1 << 22), 1 << 22, random), across(-(1 << 22), 1 << 22, random);
    Rows32 gain(-1, 1, random), motion(-1, 1, random);
    ExpectSameAtEveryWidth<int32_t>(
        "MeasureRow", {&gain, &motion},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int32_t*> o) {
            k.MeasureRow(change.data(), along.data(), across.data(), width,
                         MeasureRows{o[0], o[1]});
        });

    Rows32 entering(-(1 << 26), 1 << 26, random), leaving(-(1 << 26), 1 << 26, random),
        sums(-(1 << 28), 1 << 28, random);
    ExpectSameAtEveryWidth<int32_t>(
        "SlideColumnSums", {&sums},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int32_t*> o) {
            k.SlideColumnSums(o[0], entering.data(), leaving.data(), width);
        });
}

// Scores of column sums as large as the decision's can be: the square's seven sums and the
// score stay within 32 bits (motion sums are sums of magnitudes, never below zero).
TEST_P(DecisionRowEntries, ScoresOfTheSquares) {
    Rows32 gainSums(-(1 << 27), 1 << 27, random), motionSums(0, 1 << 26, random),
        score(-1, 1, random);
    ExpectSameAtEveryWidth<int32_t>(
        "ScoreRow", {&score},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int32_t*> o) {
            k.ScoreRow(gainSums.data(), motionSums.data(), width, o[0]);
        });
}

// Ramps of every reach, scores on both sides of them and on their start: scores from a ramp's
// length below its start to half its length above its end, with stretches of nine equal scores
// at the start itself, whose middle five spread to the start.
TEST_P(DecisionRowEntries, ShareOnEveryRamp) {
    const ShareRamp ramps[] = {{0, 17}, {-4998, 7}, {123459, 12}, {0, 30}, {-(1 << 29), 29}};
    for (const ShareRamp& ramp : ramps) {
        const int64_t units = int64_t{1} << ramp.shift;
        Rows32 score(ramp.start - units, ramp.start + units + units / 2, random);
        for (int32_t i = 0; i + 9 <= kLongestRow; i += 40) {
            for (int32_t j = i; j < i + 9; ++j) score.data()[j] = ramp.start;
        }
        Row<uint8_t> taken(0, 255, random);
        const std::string name =
            "ShareRow {" + std::to_string(ramp.start) + ", " + std::to_string(ramp.shift) + "}";
        ExpectSameAtEveryWidth<uint8_t>(
            name.c_str(), {&taken},
            [&](const DecisionRowKernels& k, int32_t width, std::vector<uint8_t*> o) {
                k.ShareRow(score.data(), width, ramp, o[0]);
            });
    }
}

// Any luma and every share; also in place, into either output.
TEST_P(DecisionRowEntries, ComposeRowOfAnyLumaAndShare) {
    Rows16 line(-32768, 32767, random), temporal(-32768, 32767, random), out(-32768, 32767, random);
    Row<uint8_t> taken(0, kShareFull, random);
    ExpectSameAtEveryWidth<int16_t>(
        "ComposeRow", {&out},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int16_t*> o) {
            k.ComposeRow(line.data(), temporal.data(), taken.data(), width, o[0]);
        });
    ExpectSameAtEveryWidth<int16_t>(
        "ComposeRow into temporal", {&temporal},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int16_t*> o) {
            k.ComposeRow(line.data(), o[0], taken.data(), width, o[0]);
        });
    ExpectSameAtEveryWidth<int16_t>(
        "ComposeRow into line", {&line},
        [&](const DecisionRowKernels& k, int32_t width, std::vector<int16_t*> o) {
            k.ComposeRow(o[0], temporal.data(), taken.data(), width, o[0]);
        });
}

#if defined(__linux__)
using harness::AtPageEnd;

// Every input's last readable element (a padded row's last padding sample) at a page's end.
TEST_P(DecisionRowEntries, ReadNothingPastWhatTheyMayRead) {
    for (int32_t width : {1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 720}) {
        SCOPED_TRACE("width " + std::to_string(width));
        AtPageEnd<int16_t> p(width), c(width), n(width);
        AtPageEnd<int32_t> padded(width + 2 * kDecisionRowPad), plain(width);
        AtPageEnd<uint8_t> taken(width);
        for (int32_t x = 0; x < width + 2 * kDecisionRowPad; ++x) padded.data()[x] = x;
        for (int32_t x = 0; x < width; ++x) {
            p.data()[x] = c.data()[x] = n.data()[x] = static_cast<int16_t>(x);
            plain.data()[x] = x;
            taken.data()[x] = static_cast<uint8_t>(x % (kShareFull + 1));
        }
        std::vector<int32_t> out(width), out2(width);
        std::vector<int16_t> composed(width);
        const int32_t* row = padded.data() + kDecisionRowPad;
        const InputRows rows{p.data(), c.data(), n.data()};
        form.SlideMotionSums(rows, rows, width, out.data(), out2.data());
        form.ChangeRow(p.data(), n.data(), width, out.data());
        form.MeasureRow(row, row, row, width, MeasureRows{out.data(), out2.data()});
        form.SlideColumnSums(out.data(), plain.data(), plain.data(), width);
        std::vector<uint8_t> share(width);
        form.ScoreRow(row, row, width, out.data());
        form.ShareRow(row, width, ShareRamp{0, 18}, share.data());
        form.ComposeRow(p.data(), n.data(), taken.data(), width, composed.data());
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, DecisionRowEntries, ::testing::ValuesIn(harness::AllLevels()),
                         [](const ::testing::TestParamInfo<ProcessorLevel>& info) {
                             return LevelTestName(info.param);
                         });

}  // namespace
}  // namespace venthra
