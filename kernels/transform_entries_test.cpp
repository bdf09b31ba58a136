// Every transform entry of the kernel table, at every level this processor runs, against the
// reference: at every length the entry accepts up to 1024, on random and boundary lines, with
// guard floats around every buffer so that a stray write or a changed input fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "testing/kernel_harness.h"
#include "testing/levels.h"

namespace venthra {
namespace {

using namespace harness;

constexpr int32_t kLongestLine = 1024;

// How far an entry's output may lie from the reference's, for one line, as its contract states.
struct Tolerance {
    bool bitExact;
    float absolute;
};
Tolerance ToleranceFor(const KernelContract& contract, float largestMagnitude) {
    if (contract.agreement == Agreement::SingleRoundings) {
        return {false, 1e-6f * largestMagnitude + 4.0f * FLT_MIN};
    }
    return {true, 0.0f};
}

float LargestMagnitude(const std::vector<const float*>& inputs, int32_t length) {
    float largest = 0.0f;
    for (const float* input : inputs) {
        for (int32_t i = 0; i < length; ++i) largest = std::max(largest, std::fabs(input[i]));
    }
    return largest;
}

// One call of one entry on one line, checked completely.
struct Call {
    Slot slot;
    ProcessorLevel level;
    int32_t n;
    LineKind kind;
    uint32_t seed;
    bool misaligned;  // buffers the contract does not need aligned start 4 bytes past 16
};

std::string Describe(const Call& c) {
    return std::string(SlotName(c.slot)) + " at " + ProcessorLevelName(c.level) +
           ", n = " + std::to_string(c.n) + ", " + LineKindName(c.kind) + " line" +
           (c.misaligned ? ", misaligned" : "");
}

void RunAndCheck(const Call& c) {
    const KernelContract& contract = ContractOf(c.slot, c.level);
    const TransformShape shape = ShapeOf(contract, c.n);
    const int32_t inputShift = (c.misaligned && !contract.alignedInput) ? 1 : 0;
    const int32_t outputShift = (c.misaligned && !contract.alignedOutput) ? 1 : 0;

    GuardedBuffer input0(shape.inputLength, inputShift);
    GuardedBuffer input1(shape.inputLength, inputShift);
    FillLine(c.kind, c.seed, input0.data(), shape.inputLength);
    FillLine(c.kind, c.seed + 1, input1.data(), shape.inputLength);
    std::vector<const float*> inputs = {input0.data()};
    if (shape.inputCount == 2) inputs.push_back(input1.data());
    const std::vector<float> original0(input0.data(), input0.data() + shape.inputLength);
    const std::vector<float> original1(input1.data(), input1.data() + shape.inputLength);

    std::vector<float> expected(static_cast<size_t>(c.n));
    RunReferenceTransform(c.slot, input0.data(), input1.data(), c.n, expected.data());

    GuardedBuffer destination(c.n, outputShift);
    RunTransform(c.slot, c.level, input0.data(), input1.data(), c.n, destination.data());
    const float* got = destination.data();

    const std::string where = Describe(c);
    EXPECT_TRUE(X87StackIsEmpty()) << where << ": the x87 register stack is not empty";

    const Tolerance tolerance = ToleranceFor(contract, LargestMagnitude(inputs, shape.inputLength));
    int32_t mismatches = 0;
    for (int32_t i = 0; i < shape.writtenLength && mismatches < 5; ++i) {
        const bool ok = tolerance.bitExact ? Bits(got[i]) == Bits(expected[i])
                                           : std::fabs(got[i] - expected[i]) <= tolerance.absolute;
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << where << ": destination[" << i << "] = " << got[i] << ", reference "
                          << expected[i];
        }
    }
    for (int32_t i = shape.writtenLength; i < c.n; ++i) {
        if (Bits(got[i]) != kCanaryBits) {
            ADD_FAILURE() << where << ": destination[" << i << "] was written";
            break;
        }
    }
    EXPECT_EQ(destination.FirstDamagedGuard(), -1) << where << ": write outside the destination";
    EXPECT_EQ(input0.FirstDamagedGuard(), -1) << where << ": write around the first input";
    EXPECT_EQ(input1.FirstDamagedGuard(), -1) << where << ": write around the second input";
    for (int32_t i = 0; i < shape.inputLength; ++i) {
        if (Bits(input0.data()[i]) != Bits(original0[i]) ||
            Bits(input1.data()[i]) != Bits(original1[i])) {
            ADD_FAILURE() << where << ": input changed at " << i;
            break;
        }
    }
}

class TransformEntries : public ::testing::TestWithParam<std::tuple<Slot, ProcessorLevel>> {
protected:
    void SetUp() override {
        slot = std::get<0>(GetParam());
        level = std::get<1>(GetParam());
        if (!ProcessorRuns(level)) {
            GTEST_SKIP() << "this processor does not run " << ProcessorLevelName(level);
        }
        contract = ContractOf(slot, level);
    }

    std::vector<int32_t> AcceptedLengths() const {
        std::vector<int32_t> lengths;
        for (int32_t n = 1; n <= kLongestLine; ++n) {
            if (Accepts(contract, n)) lengths.push_back(n);
        }
        return lengths;
    }

    Slot slot{};
    ProcessorLevel level{};
    KernelContract contract{};
};

// Random lines at every accepted length, aligned and (where the contract allows) not.
TEST_P(TransformEntries, MatchTheReferenceAtEveryLength) {
    for (int32_t n : AcceptedLengths()) {
        for (bool misaligned : {false, true}) {
            RunAndCheck({slot, level, n, LineKind::Random, static_cast<uint32_t>(n), misaligned});
            if (HasFailure()) return;
        }
    }
}

// Every boundary line at the shortest lengths (where the wrap-around is everything), a middle
// length and the length the passes use.
TEST_P(TransformEntries, MatchTheReferenceOnBoundaryLines) {
    const std::vector<int32_t> all = AcceptedLengths();
    std::vector<int32_t> lengths(all.begin(), all.begin() + std::min<size_t>(4, all.size()));
    for (int32_t n : {64, 1000, kLongestLine}) {
        if (Accepts(contract, n)) lengths.push_back(n);
    }
    for (int32_t n : lengths) {
        for (LineKind kind : kAllLineKinds) {
            RunAndCheck({slot, level, n, kind, 99, false});
            if (HasFailure()) return;
        }
    }
}

std::string EntryName(const ::testing::TestParamInfo<TransformEntries::ParamType>& info) {
    return std::string(SlotName(std::get<0>(info.param))) + "_" +
           LevelTestName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Table, TransformEntries,
                         ::testing::Combine(::testing::ValuesIn(kTransformSlots),
                                            ::testing::ValuesIn(AllLevels())),
                         EntryName);

}  // namespace
}  // namespace venthra
