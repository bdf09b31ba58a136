// Dot-pattern suppression, scalar form. Every test reads the band as it was on entry (the
// zeroing goes to the scratch line), so the two scans are independent and a zeroed coefficient
// still counts with its old value as everyone else's neighbour.
#include <cmath>

#include "kernels/kernels.h"

namespace venthra {
namespace {

// Signs compared without multiplying: x*y underflows to zero for tiny values, which would
// make two small coefficients of equal sign look signless. A zero has no sign here.
inline bool SameSign(float x, float y) {
    return (x > 0.0f && y > 0.0f) || (x < 0.0f && y < 0.0f);
}
inline bool OppositeSign(float x, float y) {
    return (x > 0.0f && y < 0.0f) || (x < 0.0f && y > 0.0f);
}

// The difference is rounded to single precision before it is compared (the file is built
// with -ffloat-store on x87), so a difference that rounds to the threshold fails here as it
// does in the SSE form.
inline bool Close(float x, float y, float threshold) {
    const float difference = x - y;
    return std::fabs(difference) < threshold;
}

// The pattern at d[0] looking in the direction of `step` (+1 forward, -1 backward). Tests run
// in the order distance 4, 2, 1 (sign, then magnitude), then the sign at distance 3, and stop
// at the first failure.
inline bool PatternAt(const float* d, int32_t step, float t1, float t2, float t3) {
    const float x = d[0];
    const float y4 = d[4 * step];
    if (!SameSign(x, y4) || !Close(x, y4, t1)) return false;
    const float y2 = d[2 * step];
    if (!SameSign(x, y2) || !Close(x, y2, t2)) return false;
    const float y1 = d[step];
    if (!OppositeSign(x, y1) || !Close(x, y1, t3)) return false;
    return OppositeSign(x, d[3 * step]);
}

}  // namespace

void SuppressDotPatternReference(int32_t n, float* line, float t1, float t2, float t3,
                                 const SuppressScratch& scratch) {
    const float* d = line + n;
    float* work = scratch.lineWork;
    for (int32_t k = 0; k < n; ++k) work[k] = d[k];
    for (int32_t k = 0; k <= n - 5; ++k) {
        if (PatternAt(d + k, 1, t1, t2, t3)) work[k] = 0.0f;
    }
    for (int32_t k = 4; k < n; ++k) {
        if (PatternAt(d + k, -1, t1, t2, t3)) work[k] = 0.0f;
    }
    float* band = line + n;
    for (int32_t k = 0; k < n; ++k) band[k] = work[k];
}

}  // namespace venthra
