// The AVX-512 level: the SSE level's per-line entries, and both passes sixteen lines at a time
// with batch kernels that give every lane the SSE level's results bit for bit.
#include "kernels/decision_rows.h"
#include "kernels/kernels.h"
#include "kernels/level_sets.h"
#include "kernels/temporal_samples.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {

const KernelSet kAvx512Kernels = {
    SuppressDotPatternSse,     D4AnalyzeSse,          D4SynthesizeSse,       D4AnalyzeLowShiftedSse,
    D4SynthesizeLowShiftedSse, TemporalDetailRowSse2, RebuildCurrentRowSse2, &kAvx512BatchKernels,
    &kDecisionRowsAvx512,
};

}  // namespace venthra

#endif
