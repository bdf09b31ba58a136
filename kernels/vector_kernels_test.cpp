// What the entry comparisons do not cover for the transforms: that x87 arithmetic still gives
// right results after each call (the 3DNow! forms share the x87 registers; the shifted SSE
// forms run their scalar edges on the x87 unit in 32-bit builds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/kernel_harness.h"

namespace venthra {
namespace {

using namespace harness;

// Keeps several values on the x87 stack at once (long double is x87 in both builds). With the
// registers still tagged in use after a multimedia instruction, a real processor's first load
// overflows the stack and the result turns into NaN. Emulators that do not model the overflow
// are caught by the tag-word check instead.
__attribute__((noinline)) long double X87Chain(const volatile long double* v) {
    long double sum = 0;
    for (int i = 0; i < 6; ++i) sum = sum * v[i] + (v[i] + v[i + 1]) / (v[i + 2] - 0.5L);
    return sum;
}

long double X87ChainNow() {
    static const volatile long double inputs[8] = {1.25L, 2.5L, 3.75L, 5.0L,
                                                   6.25L, 7.5L, 8.75L, 10.0L};
    return X87Chain(inputs);
}

TEST(EveryTransform, LeavesX87ArithmeticWorkingAfterEveryCall) {
    const long double expected = X87ChainNow();
    for (const ProcessorLevel level : LevelsThisProcessorRuns()) {
        for (const Slot slot : kTransformSlots) {
            const KernelContract& contract = ContractOf(slot, level);
            for (const int32_t n : {contract.minimum, int32_t{1024}}) {
                SCOPED_TRACE(std::string(SlotName(slot)) + " at " + ProcessorLevelName(level) +
                             ", n = " + std::to_string(n));
                const TransformShape shape = ShapeOf(contract, n);
                GuardedBuffer input0(shape.inputLength), input1(shape.inputLength);
                FillLine(LineKind::Luma, 7, input0.data(), shape.inputLength);
                FillLine(LineKind::Luma, 8, input1.data(), shape.inputLength);
                GuardedBuffer destination(n);
                RunTransform(slot, level, input0.data(), input1.data(), n, destination.data());
                EXPECT_TRUE(X87StackIsEmpty());
                EXPECT_EQ(X87ChainNow(), expected);
            }
        }
    }
}

}  // namespace
}  // namespace venthra
