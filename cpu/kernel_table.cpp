/*
 * Fills the slot table row by row with one entry per processor level. In three slots, the
 * reference entry appears in a second column as well as the first.
 */
#include "cpu/kernel_table.h"

#include "kernels/kernels.h"

namespace venthra {

const KernelTable kKernelTable = {
    {SuppressDotPatternReference, SuppressDotPatternReference, SuppressDotPatternSse},
    {D4AnalyzeReference, D4Analyze3DNow, D4AnalyzeSse},
    {D4SynthesizeReference, D4Synthesize3DNow, D4SynthesizeSse},
    {D4AnalyzeLowShiftedReference, D4AnalyzeLowShiftedReference, D4AnalyzeLowShiftedSse},
    {D4SynthesizeLowShiftedReference, D4SynthesizeLowShiftedReference, D4SynthesizeLowShiftedSse},
};

}  // namespace venthra
