// The 3DNow! level: only the two full transforms have 3DNow! forms; everything else is the
// reference.
#include "kernels/kernels.h"
#include "kernels/temporal_samples.h"

namespace venthra {

extern const KernelSet k3DNowKernels = {
    SuppressDotPatternReference,
    D4Analyze3DNow,
    D4Synthesize3DNow,
    D4AnalyzeLowShiftedReference,
    D4SynthesizeLowShiftedReference,
    TemporalDetailRowReference,
    RebuildCurrentRowReference,
};

}  // namespace venthra
