// Reference Daubechies-4 transforms. Each output is the sum of its four products carried in
// double precision and rounded once to single precision. The wrapping outputs are formed
// outside the loops, so the loops do no modulo arithmetic.
#include "kernels/d4_scalar.h"
#include "kernels/kernels.h"

namespace venthra {

// The products of two floats are exact in double; the running sum is a named double so that a
// 32-bit x87 build (compiled with -ffloat-store) rounds it to double at every step instead of
// carrying 64-bit mantissas.
float D4ReferenceSum4(float c0, float x0, float c1, float x1, float c2, float x2, float c3,
                      float x3) {
    double sum = static_cast<double>(c0) * x0;
    sum += static_cast<double>(c1) * x1;
    sum += static_cast<double>(c2) * x2;
    sum += static_cast<double>(c3) * x3;
    return static_cast<float>(sum);
}

float D4ReferenceSum2(float c0, float x0, float c1, float x1) {
    double sum = static_cast<double>(c0) * x0;
    sum += static_cast<double>(c1) * x1;
    return static_cast<float>(sum);
}

void D4AnalyzeReference(const float* x, int32_t n, float* destination) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const int32_t m = n / 2;
    float* a = destination;
    float* d = destination + m;
    for (int32_t k = 0; k < m - 1; ++k) {
        const float* s = x + 2 * k;
        a[k] = D4ReferenceSum4(h0, s[0], h1, s[1], h2, s[2], h3, s[3]);
        d[k] = D4ReferenceSum4(h3, s[0], -h2, s[1], h1, s[2], -h0, s[3]);
    }
    const float x0 = x[n - 2], x1 = x[n - 1], x2 = x[0], x3 = x[1];
    a[m - 1] = D4ReferenceSum4(h0, x0, h1, x1, h2, x2, h3, x3);
    d[m - 1] = D4ReferenceSum4(h3, x0, -h2, x1, h1, x2, -h0, x3);
}

void D4SynthesizeReference(const float* a, const float* d, int32_t m, float* y) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    y[0] = D4ReferenceSum4(h0, a[0], h2, a[m - 1], h3, d[0], h1, d[m - 1]);
    y[1] = D4ReferenceSum4(h1, a[0], h3, a[m - 1], -h2, d[0], -h0, d[m - 1]);
    for (int32_t j = 1; j < m; ++j) {
        y[2 * j] = D4ReferenceSum4(h0, a[j], h2, a[j - 1], h3, d[j], h1, d[j - 1]);
        y[2 * j + 1] = D4ReferenceSum4(h1, a[j], h3, a[j - 1], -h2, d[j], -h0, d[j - 1]);
    }
}

void D4AnalyzeLowShiftedReference(const float* x, int32_t n, float* destination) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    const int32_t m = n / 2;
    for (int32_t k = 0; k < m - 2; ++k) {
        const float* s = x + 2 * k + 1;
        destination[k] = D4ReferenceSum4(h0, s[0], h1, s[1], h2, s[2], h3, s[3]);
    }
    destination[m - 2] = D4ReferenceSum4(h0, x[n - 3], h1, x[n - 2], h2, x[n - 1], h3, x[0]);
    destination[m - 1] = D4ReferenceSum4(h0, x[n - 1], h1, x[0], h2, x[1], h3, x[2]);
}

void D4SynthesizeLowShiftedReference(const float* a, int32_t m, float* y) {
    const float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;
    // y[2j+1] = h0 a[j] + h2 a[j-1], y[2j] = h1 a[j-1] + h3 a[j-2], indices modulo m.
    y[0] = D4ReferenceSum2(h1, a[m - 1], h3, a[m - 2]);
    y[1] = D4ReferenceSum2(h0, a[0], h2, a[m - 1]);
    y[2] = D4ReferenceSum2(h1, a[0], h3, a[m - 1]);
    y[3] = D4ReferenceSum2(h0, a[1], h2, a[0]);
    for (int32_t j = 2; j < m; ++j) {
        y[2 * j] = D4ReferenceSum2(h1, a[j - 1], h3, a[j - 2]);
        y[2 * j + 1] = D4ReferenceSum2(h0, a[j], h2, a[j - 1]);
    }
}

}  // namespace venthra
