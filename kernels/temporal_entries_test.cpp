// The per-pixel temporal entries of every level this processor runs, against the reference row
// forms bit for bit: at every short count (where a two-pixel form meets its odd tail) and a
// whole line, on luma runs one element apart (planes) and three apart (luma, chroma, chroma
// records), with guard elements around every buffer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cpu/kernel_sets.h"
#include "kernels/temporal_samples.h"
#include "testing/kernel_harness.h"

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

std::string Describe(ProcessorLevel level, int32_t count, const Steps& steps) {
    return std::string(ProcessorLevelName(level)) + ", count = " + std::to_string(count) +
           ", steps " + std::to_string(steps.previous) + "/" + std::to_string(steps.current) + "/" +
           std::to_string(steps.next);
}

class TemporalEntries : public ::testing::TestWithParam<ProcessorLevel> {
protected:
    void SetUp() override {
        level = GetParam();
        if (!ProcessorRuns(level)) {
            GTEST_SKIP() << "this processor does not run " << ProcessorLevelName(level);
        }
    }
    ProcessorLevel level{};
};

TEST_P(TemporalEntries, DetailRowMatchesTheReference) {
    const KernelContract& contract = ContractOf(Slot::TemporalDetailRow, level);
    std::mt19937 random(11);
    for (const int32_t count : Counts(contract)) {
        for (const Steps& steps : kStepSets) {
            const std::string where = Describe(level, count, steps);
            const LumaBuffer previous(count, steps.previous, random);
            const LumaBuffer current(count, steps.current, random);
            const LumaBuffer next(count, steps.next, random);
            const LumaBuffer before[] = {previous, current, next};

            std::vector<float> expected(static_cast<size_t>(count));
            TemporalDetailRowReference(previous.run(), current.run(), next.run(), count,
                                       expected.data());
            GuardedBuffer detail(ElementsUpTo(contract.footprint.writes, count));
            KernelSetFor(level).TemporalDetailRow(previous.run(), current.run(), next.run(), count,
                                                  detail.data());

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
            const std::string where = Describe(level, count, steps);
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
            KernelSetFor(level).RebuildCurrentRow(previous.run(), current.writable(), next.run(),
                                                  count, detail.data());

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

INSTANTIATE_TEST_SUITE_P(Table, TemporalEntries, ::testing::ValuesIn(AllLevels()),
                         [](const ::testing::TestParamInfo<ProcessorLevel>& info) {
                             return std::string(ProcessorLevelName(info.param));
                         });

}  // namespace
}  // namespace venthra
