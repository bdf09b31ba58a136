// The two eight-sample transforms of the temporal pass, cut down to the coefficients the pass
// uses. The vector of a pixel is prev x4, cur, next x3; each function gives bit for bit what
// the full reference analysis (and synthesis) of that vector gives.
#pragma once

#include <cstdint>

#include "kernels/kernel_set.h"

namespace venthra {

// Detail coefficient 1 (element 5) of the reference analysis of the pixel's vector.
float TemporalDetail(float previous, float current, float next);

// Sample 4 of the reference synthesis of that analysis once detail coefficient 1 has been
// replaced by `detail`: the pixel's current sample rebuilt around a new detail value.
float RebuildCurrent(float previous, float current, float next, float detail);

// The runs from their pixel x on: where a vector form hands its last pixels to a narrower one.
inline LumaRun From(LumaRun run, int32_t x) {
    return LumaRun{run.first + x * run.step, run.step};
}
inline WritableLumaRun From(WritableLumaRun run, int32_t x) {
    return WritableLumaRun{run.first + x * run.step, run.step};
}

// Row forms of the two: one pixel at a time, and (x86-64) two pixels per SSE2 instruction with
// the same operations in the same order.
void TemporalDetailRowReference(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                                float* detail);
void RebuildCurrentRowReference(LumaRun previous, WritableLumaRun current, LumaRun next,
                                int32_t count, const float* detail);
void TemporalDetailRowSse2(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail);
void RebuildCurrentRowSse2(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail);

// Four pixels per AVX2 instruction, again with the reference's operations in its order (x86-64
// Linux builds only, beside the batch kernel sets; needs AVX2).
void TemporalDetailRowAvx2(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                           float* detail);
void RebuildCurrentRowAvx2(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                           const float* detail);
// Eight pixels per AVX-512F instruction, likewise.
void TemporalDetailRowAvx512(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                             float* detail);
void RebuildCurrentRowAvx512(LumaRun previous, WritableLumaRun current, LumaRun next, int32_t count,
                             const float* detail);

}  // namespace venthra
