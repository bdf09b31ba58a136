// The per-pixel temporal entries of every level this processor runs, and those of the level's
// batch set where it has one, against the reference row forms bit for bit: at every short count
// (where a vector form meets its tail) and a whole line, on luma runs one element apart (planes)
// and three apart (luma, chroma, chroma records), with guard elements around every buffer.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "kernels/temporal_samples.h"
#include "testing/kernel_harness.h"
#include "testing/levels.h"
#include "testing/page_end.h"

namespace venthra {
namespace {

using namespace harness;

constexpr int32_t kGuardElements = 16;
constexpr int32_t kLongestCount = 1024;

// Luma at its extremes half of the time: the sums and the conversion back to luma are where a
// form could round or wrap differently.
int16_t RandomLuma(std::mt19937& random) {
    static constexpr int16_t kExtremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<size_t> extreme(0, std::size(kExtremes) - 1);
    if (percent(random) < 50) return kExtremes[extreme(random)];
    return static_cast<int16_t>(any(random));
}

// `count` luma samples `step` elements apart, with guard elements before and after. Every
// element is random, those between the samples too, so that a write anywhere but on a sample
// of the current run shows.
struct LumaBuffer {
    LumaBuffer(int32_t count, int32_t step, std::mt19937& random)
        : elements(static_cast<size_t>(2 * kGuardElements + count * step)), step(step) {
        for (int16_t& e : elements) e = RandomLuma(random);
    }
    LumaRun run() const { return {elements.data() + kGuardElements, step}; }
    WritableLumaRun writable() { return {elements.data() + kGuardElements, step}; }

    std::vector<int16_t> elements;
    int32_t step;
};

struct Steps {
    int32_t previous, current, next;
};
// Every mix of the two, so that an entry that takes one run's step for another's fails.
constexpr Steps kStepSets[] = {{1, 1, 1}, {3, 3, 3}, {1, 1, 3}, {1, 3, 1},
                               {3, 1, 1}, {1, 3, 3}, {3, 1, 3}, {3, 3, 1}};

std::vector<int32_t> Counts(const KernelContract& contract) {
    std::vector<int32_t> counts;
    for (int32_t count = 0; count <= 40; ++count) {
        if (Accepts(contract, count)) counts.push_back(count);
    }
    if (Accepts(contract, kLongestCount)) counts.push_back(kLongestCount);
    return counts;
}

// A level's per-line entries, or those of its batch set.
struct Form {
    ProcessorLevel level;
    bool batch;
};

std::string FormName(const Form& form) {
    return LevelTestName(form.level) + (form.batch ? "_batch" : "");
}

// Names the form where a test reports its parameter (its padding bytes would vary).
void PrintTo(const Form& form, std::ostream* out) {
    *out << FormName(form);
}

std::vector<Form> AllForms() {
    std::vector<Form> forms;
    for (ProcessorLevel level : AllLevels()) {
        forms.push_back({level, false});
        forms.push_back({level, true});
    }
    return forms;
}

std::string Describe(const Form& form, int32_t count, const Steps& steps) {
    return FormName(form) + ", count = " + std::to_string(count) + ", steps " +
           std::to_string(steps.previous) + "/" + std::to_string(steps.current) + "/" +
           std::to_string(steps.next);
}

class TemporalEntries : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        form = GetParam();
        level = form.level;
        if (!ProcessorRuns(level)) {
            GTEST_SKIP() << "this processor does not run " << ProcessorLevelName(level);
        }
        const KernelSet& set = KernelSetFor(level);
        if (form.batch && set.batch == nullptr) {
            GTEST_SKIP() << ProcessorLevelName(level) << " has no batch set here";
        }
        detailRow = form.batch ? set.batch->TemporalDetailRow : set.TemporalDetailRow;
        rebuildRow = form.batch ? set.batch->RebuildCurrentRow : set.RebuildCurrentRow;
    }
    Form form{};
    ProcessorLevel level{};
    TemporalDetailRowFn detailRow = nullptr;
    RebuildCurrentRowFn rebuildRow = nullptr;
};

TEST_P(TemporalEntries, DetailRowMatchesTheReference) {
    const KernelContract& contract = ContractOf(Slot::TemporalDetailRow, level);
    std::mt19937 random(11);
    for (const int32_t count : Counts(contract)) {
        for (const Steps& steps : kStepSets) {
            const std::string where = Describe(form, count, steps);
            const LumaBuffer previous(count, steps.previous, random);
            const LumaBuffer current(count, steps.current, random);
            const LumaBuffer next(count, steps.next, random);
            const LumaBuffer before[] = {previous, current, next};

            std::vector<float> expected(static_cast<size_t>(count));
            TemporalDetailRowReference(previous.run(), current.run(), next.run(), count,
                                       expected.data());
            GuardedBuffer detail(ElementsUpTo(contract.footprint.writes, count));
            detailRow(previous.run(), current.run(), next.run(), count, detail.data());

            for (int32_t x = 0; x < count; ++x) {
                if (Bits(detail.data()[x]) != Bits(expected[x])) {
                    ADD_FAILURE() << where << ": detail[" << x << "] = " << detail.data()[x]
                                  << ", reference " << expected[x];
                    break;
                }
            }
            EXPECT_EQ(detail.FirstDamagedGuard(), -1) << where << ": write outside the detail";
            EXPECT_EQ(previous.elements, before[0].elements) << where << ": previous changed";
            EXPECT_EQ(current.elements, before[1].elements) << where << ": current changed";
            EXPECT_EQ(next.elements, before[2].elements) << where << ": next changed";
            if (HasFailure()) return;
        }
    }
}

TEST_P(TemporalEntries, RebuildRowMatchesTheReference) {
    const KernelContract& contract = ContractOf(Slot::RebuildCurrentRow, level);
    std::mt19937 random(12);
    // New detail values of every size, so that rebuilt samples also leave the luma range and
    // wrap: an entry that leaves the row as it was cannot pass.
    std::uniform_real_distribution<float> newDetail(-70000.0f, 70000.0f);
    for (const int32_t count : Counts(contract)) {
        for (const Steps& steps : kStepSets) {
            const std::string where = Describe(form, count, steps);
            const LumaBuffer previous(count, steps.previous, random);
            LumaBuffer current(count, steps.current, random);
            const LumaBuffer next(count, steps.next, random);
            GuardedBuffer detail(count);
            for (int32_t x = 0; x < count; ++x) detail.data()[x] = newDetail(random);
            const std::vector<float> detailBefore(detail.data(), detail.data() + count);
            const LumaBuffer before[] = {previous, current, next};

            LumaBuffer expected = current;
            RebuildCurrentRowReference(previous.run(), expected.writable(), next.run(), count,
                                       detail.data());
            if (count > 0) {
                ASSERT_NE(expected.elements, current.elements) << where << ": nothing to rebuild";
            }
            rebuildRow(previous.run(), current.writable(), next.run(), count, detail.data());

            for (size_t i = 0; i < current.elements.size(); ++i) {
                if (current.elements[i] != expected.elements[i]) {
                    ADD_FAILURE() << where << ": current element " << i << " = "
                                  << current.elements[i] << ", reference " << expected.elements[i]
                                  << " (was " << before[1].elements[i] << ")";
                    break;
                }
            }
            EXPECT_EQ(previous.elements, before[0].elements) << where << ": previous changed";
            EXPECT_EQ(next.elements, before[2].elements) << where << ": next changed";
            EXPECT_EQ(detail.FirstDamagedGuard(), -1) << where << ": write around the detail";
            EXPECT_EQ(std::vector<float>(detail.data(), detail.data() + count), detailBefore)
                << where << ": detail changed";
            if (HasFailure()) return;
        }
    }
}

// Every triple of extreme luma values, each pixel of a row one triple: where sums of the
// coefficients times luma are largest, cancel, or are zero (all three luma zero: the detail is
// +0, never -0). The rebuild runs around new detail values of every sign and size, zeros of
// both signs among them.
TEST_P(TemporalEntries, ExtremeLumaTriplesMatchTheReference) {
    static constexpr int16_t kExtremes[] = {-32768, -32767, -2, -1, 0, 1, 2, 32766, 32767};
    static constexpr float kNewDetail[] = {0.0f,     -0.0f,   0.5f,     -0.5f,    1.0f,
                                           -1.0f,    4095.0f, -4095.0f, 65535.5f, -65535.5f,
                                           1.0e-30f, 3.0e9f,  -3.0e9f};
    constexpr int32_t kTriples = 9 * 9 * 9;
    for (int32_t step : {1, 3}) {
        std::vector<int16_t> previous(kTriples * step), current(kTriples * step),
            next(kTriples * step);
        std::vector<float> newDetail(kTriples);
        for (int32_t i = 0; i < kTriples; ++i) {
            previous[i * step] = kExtremes[i % 9];
            current[i * step] = kExtremes[i / 9 % 9];
            next[i * step] = kExtremes[i / 81];
            newDetail[i] = kNewDetail[i % std::size(kNewDetail)];
        }
        const std::string where = FormName(form) + ", step " + std::to_string(step);
        const LumaRun p{previous.data(), step}, c{current.data(), step}, n{next.data(), step};

        std::vector<float> expected(kTriples), detail(kTriples);
        TemporalDetailRowReference(p, c, n, kTriples, expected.data());
        detailRow(p, c, n, kTriples, detail.data());
        for (int32_t i = 0; i < kTriples; ++i) {
            ASSERT_EQ(Bits(detail[i]), Bits(expected[i]))
                << where << ": detail of " << p.first[i * step] << ", " << c.first[i * step] << ", "
                << n.first[i * step];
        }

        std::vector<int16_t> rebuiltByReference = current, rebuilt = current;
        RebuildCurrentRowReference(p, {rebuiltByReference.data(), step}, n, kTriples,
                                   newDetail.data());
        rebuildRow(p, {rebuilt.data(), step}, n, kTriples, newDetail.data());
        for (int32_t i = 0; i < kTriples; ++i) {
            ASSERT_EQ(rebuilt[i * step], rebuiltByReference[i * step])
                << where << ": rebuilt from " << p.first[i * step] << ", " << current[i * step]
                << ", " << n.first[i * step] << " around " << newDetail[i];
        }
    }
}

#if defined(__linux__)
// A run of luma whose last sample is the last element before an inaccessible page: a form that
// loads whole vectors must stop at the last sample it needs, or the test dies of the fault.
class RunAtPageEnd {
public:
    RunAtPageEnd(int32_t count, int32_t step, std::mt19937& random)
        : samples(static_cast<size_t>((count - 1) * step + 1)), step(step) {
        for (size_t i = 0; i < static_cast<size_t>((count - 1) * step + 1); ++i)
            samples.data()[i] = RandomLuma(random);
    }

    LumaRun run() const { return {samples.data(), step}; }
    WritableLumaRun writable() { return {samples.data(), step}; }

private:
    harness::AtPageEnd<int16_t> samples;
    int32_t step;
};

TEST_P(TemporalEntries, ReadNothingPastTheLastSample) {
    std::mt19937 random(13);
    for (int32_t count : {1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 720}) {
        for (const Steps& steps : kStepSets) {
            SCOPED_TRACE(Describe(form, count, steps));
            const RunAtPageEnd previous(count, steps.previous, random);
            RunAtPageEnd current(count, steps.current, random);
            const RunAtPageEnd next(count, steps.next, random);
            std::vector<float> detail(count);
            detailRow(previous.run(), current.run(), next.run(), count, detail.data());
            rebuildRow(previous.run(), current.writable(), next.run(), count, detail.data());
        }
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, TemporalEntries, ::testing::ValuesIn(AllForms()),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return FormName(info.param);
                         });

}  // namespace
}  // namespace venthra
