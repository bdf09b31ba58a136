/*
 * Computes each sample's context and median-predicted residual one sample at a time, and chooses
 * which residual form to use. The class table is built once, before first use, and both the scalar
 * form and QuantiseGradient read it.
 */
#include "ffv1/line_residuals.h"

namespace ffv1 {
namespace {

// Class boundaries of the magnitude of a gradient: 0, 1, 2-4, 5-11, 12-34, 35-128.
struct GradientClasses {
    int8_t q[256];
};

GradientClasses BuildClasses() {
    GradientClasses c{};
    for (int d = 0; d < 256; ++d) {
        // Indices 128..255 are negative differences wrapped to 8 bits: 200 stands for -56, so its
        // magnitude is 56 and its class is -5.
        const int magnitude = d < 128 ? d : 256 - d;
        const int cls = magnitude >= 35   ? 5
                        : magnitude >= 12 ? 4
                        : magnitude >= 5  ? 3
                        : magnitude >= 2  ? 2
                                          : magnitude;
        c.q[d] = static_cast<int8_t>(d < 128 ? cls : -cls);
    }
    return c;
}

const GradientClasses kClasses = BuildClasses();

int Median(int a, int b, int c) {
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    return c < lo ? lo : c > hi ? hi : c;
}

}  // namespace

int QuantiseGradient(int difference) {
    return kClasses.q[difference & 255];
}

void LineResidualsScalar(const uint8_t* cur, const uint8_t* prev, int width, uint16_t* contexts,
                         int8_t* residuals) {
    const int8_t* q = kClasses.q;
    for (int x = 0; x < width; ++x) {
        const int l = cur[x - 1], lt = prev[x - 1], t = prev[x], rt = prev[x + 1];
        // Each class lies in -5..5, so weighting by 1, 11 and 121 gives a value in -665..665 that
        // is distinct for each triple of classes.
        int context = q[(l - lt) & 255] + 11 * q[(lt - t) & 255] + 121 * q[(t - rt) & 255];
        // The median of left, top and left + top - topleft is that gradient prediction clamped
        // between left and top.
        int residual = cur[x] - Median(l, t, l + t - lt);
        // A negative context is mapped to its positive twin with the residual negated, so both
        // share one state.
        if (context < 0) {
            context = -context;
            residual = -residual;
        }
        contexts[x] = static_cast<uint16_t>(context);
        residuals[x] = static_cast<int8_t>(static_cast<uint8_t>(residual));
    }
}

LineResidualsFn ChooseLineResiduals() {
    const venthra::ProcessorAndSystem machine = venthra::ThisProcessorAndSystem();
    LineResidualsFn chosen = LineResidualsScalar;
    for (const LineResidualsForm& form : kLineResidualsForms) {
        if (form.runs(machine)) chosen = form.residuals;
    }
    return chosen;
}

}  // namespace ffv1
