// The scalar level: the reference forms everywhere. Runs on any processor.
#include "kernels/batch_kernel_set.h"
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

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// The same entries, with the lines of the line pass four at a time in double: the same bits,
// about twice as fast, where the processor runs AVX2.
extern const KernelSet kScalarBatchedKernels = {
    SuppressDotPatternReference,     D4AnalyzeReference,
    D4SynthesizeReference,           D4AnalyzeLowShiftedReference,
    D4SynthesizeLowShiftedReference, TemporalDetailRowReference,
    RebuildCurrentRowReference,      &kScalarBatchKernels,
};
#endif

}  // namespace venthra
