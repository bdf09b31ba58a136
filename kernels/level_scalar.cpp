// The scalar level: the reference forms everywhere. Runs on any processor.
#include "kernels/kernels.h"
#include "kernels/temporal_samples.h"

namespace venthra {

extern const KernelSet kScalarKernels = {
    SuppressDotPatternReference,     D4AnalyzeReference,
    D4SynthesizeReference,           D4AnalyzeLowShiftedReference,
    D4SynthesizeLowShiftedReference, TemporalDetailRowReference,
    RebuildCurrentRowReference,      nullptr,
};

extern const KernelContracts kScalarContracts = kReferenceContracts;

}  // namespace venthra
