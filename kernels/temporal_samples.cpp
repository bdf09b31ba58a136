// Compiled like the reference kernels (with -ffloat-store on x87): every sum goes through the
// reference kernels' own four-term sum, in the reference's order of terms, so each value rounds
// exactly where the reference rounds it.
#include "kernels/temporal_samples.h"

#include "kernels/d4_scalar.h"
#include "kernels/luma_sample.h"

namespace venthra {

// With x = p, p, p, p, c, n, n, n the analysis pair k = 1 reads x2..x5 = p, p, c, n and the
// pair k = 2 reads x4..x7 = c, n, n, n.
float TemporalDetail(float p, float c, float n) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    return D4ReferenceSum4(h3, p, -h2, p, h1, c, -h0, n);
}

// Synthesis sample 4 is y[2j] for j = 2: h0 a[2] + h2 a[1] + h3 d[2] + h1 d[1].
float RebuildCurrent(float p, float c, float n, float detail) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const float a1 = D4ReferenceSum4(h0, p, h1, p, h2, c, h3, n);
    const float a2 = D4ReferenceSum4(h0, c, h1, n, h2, n, h3, n);
    const float d2 = D4ReferenceSum4(h3, c, -h2, n, h1, n, -h0, n);
    return D4ReferenceSum4(h0, a2, h2, a1, h3, d2, h1, detail);
}

void TemporalDetailRowReference(LumaRun previous, LumaRun current, LumaRun next, int32_t count,
                                float* detail) {
    for (int32_t x = 0; x < count; ++x) {
        detail[x] = TemporalDetail(previous.first[x * previous.step],
                                   current.first[x * current.step], next.first[x * next.step]);
    }
}

void RebuildCurrentRowReference(LumaRun previous, WritableLumaRun current, LumaRun next,
                                int32_t count, const float* detail) {
    for (int32_t x = 0; x < count; ++x) {
        int16_t& luma = current.first[x * current.step];
        const float rebuilt = RebuildCurrent(previous.first[x * previous.step], luma,
                                             next.first[x * next.step], detail[x]);
        luma = LumaFromSample(rebuilt);
    }
}

}  // namespace venthra
