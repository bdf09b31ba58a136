// Compiled like the reference kernels (with -ffloat-store on x87): every sum is written out in
// the reference's order of terms, carried in a named double and rounded once to a named float,
// so each value rounds exactly where the reference rounds it.
#include "passes/temporal_samples.h"

#include "kernels/kernels.h"
#include "passes/luma_sample.h"

namespace venthra {
namespace {

inline float Sum4(float c0, float x0, float c1, float x1, float c2, float x2, float c3, float x3) {
    double sum = static_cast<double>(c0) * x0;
    sum += static_cast<double>(c1) * x1;
    sum += static_cast<double>(c2) * x2;
    sum += static_cast<double>(c3) * x3;
    return static_cast<float>(sum);
}

}  // namespace

// With x = p, p, p, p, c, n, n, n the analysis pair k = 1 reads x2..x5 = p, p, c, n and the
// pair k = 2 reads x4..x7 = c, n, n, n.
float TemporalDetail(float p, float c, float n) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const float d1 = Sum4(h3, p, -h2, p, h1, c, -h0, n);
    return d1;
}

// Synthesis sample 4 is y[2j] for j = 2: h0 a[2] + h2 a[1] + h3 d[2] + h1 d[1].
float RebuildCurrent(float p, float c, float n, float detail) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const float a1 = Sum4(h0, p, h1, p, h2, c, h3, n);
    const float a2 = Sum4(h0, c, h1, n, h2, n, h3, n);
    const float d2 = Sum4(h3, c, -h2, n, h1, n, -h0, n);
    const float y4 = Sum4(h0, a2, h2, a1, h3, d2, h1, detail);
    return y4;
}

void TemporalDetailRow(const YcPixel* previous, const YcPixel* current, const YcPixel* next,
                       int32_t count, float* detail) {
    for (int32_t x = 0; x < count; ++x) {
        detail[x] = TemporalDetail(previous[x].luma, current[x].luma, next[x].luma);
    }
}

void RebuildCurrentRow(const YcPixel* previous, YcPixel* current, const YcPixel* next,
                       int32_t count, const float* detail) {
    for (int32_t x = 0; x < count; ++x) {
        const float rebuilt =
            RebuildCurrent(previous[x].luma, current[x].luma, next[x].luma, detail[x]);
        current[x].luma = LumaFromSample(rebuilt);
    }
}

}  // namespace venthra
