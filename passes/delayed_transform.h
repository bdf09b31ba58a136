// The two half-steps both passes build on. A one-level transform sees a period-4 pattern in its
// detail band only at one phase of the line; analysing the line's smooth part once more, delayed
// by one sample, gives a second detail band at the other phase, so that clearing both bands
// takes the pattern out wherever it starts.
#pragma once

#include <cstdint>

#include "frame/workspace.h"
#include "kernels/kernel_set.h"

namespace venthra {

// line (kLineLength samples) -> other: the line's analysis; line: the analysis of the line's
// smooth part delayed by one sample. work is kLineLength floats of scratch.
inline void DelayedAnalysis(const KernelSet& k, float* line, float* other, float* work) {
    constexpr int32_t half = kLineLength / 2;
    k.D4Analyze(line, kLineLength, other);
    k.D4SynthesizeLowShifted(other, half, work);
    k.D4Analyze(work, kLineLength, line);
}

// The way back, after the detail bands have been changed: the delayed smooth part is
// synthesised and analysed back to its phase into other's approximation half, joined with
// other's detail half, and the line left in line.
inline void DelayedSynthesis(const KernelSet& k, float* line, float* other, float* work) {
    constexpr int32_t half = kLineLength / 2;
    k.D4Synthesize(line, line + half, half, work);
    k.D4AnalyzeLowShifted(work, kLineLength, other);
    k.D4Synthesize(other, other + half, half, line);
}

}  // namespace venthra
