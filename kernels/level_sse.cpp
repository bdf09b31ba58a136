// The SSE level: SSE forms of every line kernel. The per-pixel temporal stages need double
// arithmetic, and the adaptive mode's decision 32-bit integer vectors, which SSE itself lacks;
// on x86-64 SSE2 is always present and takes two pixels (four for the decision) at a time,
// while 32-bit builds (which must also run on the first SSE processors) use the reference
// forms.
#include "kernels/decision_rows.h"
#include "kernels/kernels.h"
#include "kernels/level_sets.h"
#include "kernels/temporal_samples.h"

namespace venthra {

const KernelSet kSseKernels = {
    SuppressDotPatternSse,
    D4AnalyzeSse,
    D4SynthesizeSse,
    D4AnalyzeLowShiftedSse,
    D4SynthesizeLowShiftedSse,
#if defined(__x86_64__)
    TemporalDetailRowSse2,
    RebuildCurrentRowSse2,
#else
    TemporalDetailRowReference,
    RebuildCurrentRowReference,
#endif
    nullptr,
#if defined(__x86_64__)
    &kDecisionRowsSse2,
#else
    &kDecisionRowsReference,
#endif
};

// The full transforms make four outputs per step and meet the line with aligned loads
// (analysis) or stores (synthesis); the shifted ones run whole vector steps between the scalar
// outputs they form around the wrap. The suppression keeps its thresholds as vectors in the
// workspace's threshold block. The SSE2 temporal rows do each lane's arithmetic in the
// reference's order, so they agree bit for bit at any count.
const KernelContracts kSseContracts = {
    {64, 64, true, true, Agreement::ExactSaveSignedZeros, kSuppressionWithVectorsFootprint},
    {8, 4, true, false, Agreement::SingleRoundings, kAnalysisFootprint},
    {8, 4, false, true, Agreement::SingleRoundings, kSynthesisFootprint},
    {16, 8, false, false, Agreement::SingleRoundings, kLowShiftedAnalysisFootprint},
    {12, 4, false, false, Agreement::SingleRoundings, kLowShiftedSynthesisFootprint},
    kReferenceContracts.TemporalDetailRow,
    kReferenceContracts.RebuildCurrentRow,
};

}  // namespace venthra
