// The SSE level: SSE forms of every line kernel. The per-pixel temporal stages need double
// arithmetic, which SSE itself lacks; on x86-64 SSE2 is always present and takes two pixels at
// a time, while 32-bit builds (which must also run on the first SSE processors) use the
// reference forms.
#include "kernels/kernels.h"
#include "kernels/temporal_samples.h"

namespace venthra {

extern const KernelSet kSseKernels = {
    SuppressDotPatternSse,     D4AnalyzeSse,          D4SynthesizeSse, D4AnalyzeLowShiftedSse,
    D4SynthesizeLowShiftedSse,
#if defined(__x86_64__)
    TemporalDetailRowSse2,     RebuildCurrentRowSse2,
#else
    TemporalDetailRowReference, RebuildCurrentRowReference,
#endif
};

}  // namespace venthra
