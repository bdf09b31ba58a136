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

}  // namespace

void CodeLine(BitWriter& w, GolombState* states, const uint16_t* contexts, const int8_t* residuals,
              int width, int& runIndex) {
    bool inRun = false;
    int runCount = 0;
    for (int x = 0; x < width; ++x) {
        const int context = contexts[x];
        int residual = residuals[x];
        if (context == 0) inRun = true;
        if (inRun) {
            if (residual == 0) {
                ++runCount;
                continue;
            }
            PutRunBlocks(w, runCount, runIndex);
            // A 0 bit ends the run, then what is left of it.
            PutBits(w, 1 + kLog2Run[runIndex], static_cast<uint32_t>(runCount));
            if (runIndex) --runIndex;
            runCount = 0;
            inRun = false;
            if (residual > 0) --residual;  // a run never ends on a zero
        }
        PutGolombResidual(w, states[context], residual);
    }
    if (inRun) {
        PutRunBlocks(w, runCount, runIndex);
        if (runCount) PutBits(w, 1, 1);
    }
}

}  // namespace ffv1
