// The body of the line coder, compiled once for any x86-64 and once with BMI2 and LZCNT (single
// micro-operation shifts and leading-zero counts), each in its own file.
#pragma once

#include "ffv1/line_coder.h"

namespace ffv1 {
namespace {

// The length, in bits, of the remainder of a run at each step of the run-length adaptation.
constexpr uint8_t kLog2Run[41] = {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,
                                  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  10, 11,
                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// One 1 bit per whole block of the run; each block doubles (in steps) the next one.
void PutRunBlocks(BitWriter& w, int& runCount, int& runIndex) {
    while (runCount >= (1 << kLog2Run[runIndex])) {
        runCount -= 1 << kLog2Run[runIndex];
        ++runIndex;
        PutBits(w, 1, 1);
    }
}

// Samples until the first flat context (or n); returns how many were coded.
inline int CodeUntilRun(BitWriter& writer, GolombState* states, const uint16_t* contexts,
                        const int8_t* residuals, int n) {
    BitWriter w = writer;
    const uint16_t* c = contexts;
    const int8_t* r = residuals;
    const uint16_t* const pairsEnd = contexts + (n & ~1);
    for (; c != pairsEnd; c += 2, r += 2) {
        const int first = c[0], second = c[1];
        if (first == 0 || second == 0) break;
        AddGolombResidual(w, states[first], r[0]);
        AddGolombResidual(w, states[second], r[1]);
        FlushBits(w);
    }
    const uint16_t* const end = contexts + n;
    for (; c != end && *c != 0; ++c, ++r) PutGolombResidual(w, states[*c], *r);
    writer = w;
    return static_cast<int>(c - contexts);
}

inline void CodeLineBody(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals,
                         int width) {
    // Locals the compiler can keep in registers: bytes stored through the writer could
    // otherwise be any of the coder's fields.
    BitWriter w = coder.bits;
    GolombState* const states = coder.states;
    int runIndex = coder.runIndex;
    int x = 0;
    while (x < width) {
        // Outside runs, until a flat context starts one; two samples' codes stored at once.
        x += CodeUntilRun(w, states, contexts + x, residuals + x, width - x);
        if (x == width) break;
        // A run goes on through zero residuals whatever their contexts.
        int runCount = 0;
        while (x < width && residuals[x] == 0) {
            ++runCount;
            ++x;
        }
        PutRunBlocks(w, runCount, runIndex);
        if (x == width) {
            if (runCount) PutBits(w, 1, 1);  // a partial block ends the line
            break;
        }
        // A 0 bit ends the run, then what is left of it; the sample that broke it follows,
        // never zero, so coded one nearer to zero.
        PutBits(w, 1 + kLog2Run[runIndex], static_cast<uint32_t>(runCount));
        if (runIndex) --runIndex;
        const int residual = residuals[x];
        PutGolombResidual(w, states[contexts[x]], residual > 0 ? residual - 1 : residual);
        ++x;
    }
    coder.bits = w;
    coder.runIndex = runIndex;
}

}  // namespace
}  // namespace ffv1
