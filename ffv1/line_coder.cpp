#include "ffv1/line_coder.h"

namespace ffv1 {
namespace {

// The length, in bits, of the remainder of a run at each step of the run-length adaptation.
constexpr uint8_t kLog2Run[41] = {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,
                                  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  10, 11,
                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// A line's coding state, in locals the compiler can keep in registers (bytes stored through
// the writer could otherwise be any of its fields).
struct LineState {
    BitWriter w;
    GolombState* states;
    int runIndex;
    int runCount;
    bool inRun;
};

LineState Begin(const PlaneCoder& c) {
    return {c.bits, c.states, c.runIndex, 0, false};
}

// One 1 bit per whole block of the run; each block doubles (in steps) the next one.
void PutRunBlocks(LineState& s) {
    while (s.runCount >= (1 << kLog2Run[s.runIndex])) {
        s.runCount -= 1 << kLog2Run[s.runIndex];
        ++s.runIndex;
        PutBits(s.w, 1, 1);
    }
}

inline __attribute__((always_inline)) void CodeSample(LineState& s, int context, int residual) {
    if (context == 0) s.inRun = true;
    if (s.inRun) {
        if (residual == 0) {
            ++s.runCount;
            return;
        }
        PutRunBlocks(s);
        // A 0 bit ends the run, then what is left of it.
        PutBits(s.w, 1 + kLog2Run[s.runIndex], static_cast<uint32_t>(s.runCount));
        if (s.runIndex) --s.runIndex;
        s.runCount = 0;
        s.inRun = false;
        if (residual > 0) --residual;  // a run never ends on a zero
    }
    PutGolombResidual(s.w, s.states[context], residual);
}

void End(LineState& s, PlaneCoder& c) {
    if (s.inRun) {
        PutRunBlocks(s);
        if (s.runCount) PutBits(s.w, 1, 1);
    }
    c.bits = s.w;
    c.runIndex = s.runIndex;
}

}  // namespace

void CodeLine(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals, int width) {
    LineState s = Begin(coder);
    for (int x = 0; x < width; ++x) CodeSample(s, contexts[x], residuals[x]);
    End(s, coder);
}

void CodeLinePair(PlaneCoder& a, const uint16_t* contextsA, const int8_t* residualsA, int widthA,
                  PlaneCoder& b, const uint16_t* contextsB, const int8_t* residualsB,
                  int widthB) {
    LineState sa = Begin(a), sb = Begin(b);
    const int both = widthA < widthB ? widthA : widthB;
    int x = 0;
    for (; x < both; ++x) {
        CodeSample(sa, contextsA[x], residualsA[x]);
        CodeSample(sb, contextsB[x], residualsB[x]);
    }
    for (int xa = x; xa < widthA; ++xa) CodeSample(sa, contextsA[xa], residualsA[xa]);
    for (int xb = x; xb < widthB; ++xb) CodeSample(sb, contextsB[xb], residualsB[xb]);
    End(sa, a);
    End(sb, b);
}

}  // namespace ffv1
