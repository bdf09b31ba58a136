// The scalar level: the reference forms everywhere. Runs on any processor.
#include "kernels/decision_rows.h"
#include "kernels/kernels.h"
#include "kernels/level_sets.h"
#include "kernels/temporal_samples.h"

namespace venthra {

const KernelSet kScalarKernels = {
    SuppressDotPatternReference,     D4AnalyzeReference,
    D4SynthesizeReference,           D4AnalyzeLowShiftedReference,
    D4SynthesizeLowShiftedReference, TemporalDetailRowReference,
    RebuildCurrentRowReference,      nullptr,
    &kDecisionRowsReference,
};

const KernelContracts kScalarContracts = kReferenceContracts;

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// The scalar-batched level: the same entries, with the lines of both passes four at a time in
// double (AVX2 needed): the same bits, about twice as fast.
const KernelSet kScalarBatchedKernels = {
    SuppressDotPatternReference,     D4AnalyzeReference,
    D4SynthesizeReference,           D4AnalyzeLowShiftedReference,
    D4SynthesizeLowShiftedReference, TemporalDetailRowReference,
    RebuildCurrentRowReference,      &kScalarBatchKernels,
    &kDecisionRowsReference,
};
#endif

}  // namespace venthra
