// The 3DNow! level: only the two full transforms have 3DNow! forms; everything else is the
// reference.
#include "kernels/decision_rows.h"
#include "kernels/kernels.h"
#include "kernels/level_sets.h"
#include "kernels/temporal_samples.h"

namespace venthra {

const KernelSet k3DNowKernels = {
    SuppressDotPatternReference,
    D4Analyze3DNow,
    D4Synthesize3DNow,
    D4AnalyzeLowShiftedReference,
    D4SynthesizeLowShiftedReference,
    TemporalDetailRowReference,
    RebuildCurrentRowReference,
    nullptr,
    &kDecisionRowsReference,
};

// The 3DNow! transforms form their wrapping pair apart from the loop; they are written for lines
// of two pairs and more.
const KernelContracts k3DNowContracts = {
    kReferenceContracts.SuppressDotPattern,
    {4, 2, false, false, Agreement::SingleRoundings, kAnalysisFootprint},
    {4, 2, false, false, Agreement::SingleRoundings, kSynthesisFootprint},
    kReferenceContracts.D4AnalyzeLowShifted,
    kReferenceContracts.D4SynthesizeLowShifted,
    kReferenceContracts.TemporalDetailRow,
    kReferenceContracts.RebuildCurrentRow,
};

}  // namespace venthra
