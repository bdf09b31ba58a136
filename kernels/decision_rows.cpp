#include "kernels/decision_rows.h"

#include <algorithm>

namespace venthra {

void LowPassRowReference(const int32_t* row, int32_t width, int32_t* out) {
    for (int32_t x = 0; x < width; ++x) {
        const int32_t* p = row + x;
        out[x] = p[-3] + 2 * p[-2] + 3 * p[-1] + 3 * p[0] + 2 * p[1] + p[2];
    }
}

void SquareRowSumReference(const int32_t* row, int32_t width, int32_t* out) {
    for (int32_t x = 0; x < width; ++x) {
        int32_t sum = 0;
        for (int32_t k = -4; k <= 4; ++k) sum += row[x + k];
        out[x] = sum;
    }
}

void ShareFromScoreReference(const int32_t* score, int32_t count, ShareRamp ramp, uint8_t* taken) {
    const int32_t units = int32_t{1} << ramp.shift;
    for (int32_t x = 0; x < count; ++x) {
        const int32_t clamped = std::clamp(score[x] - ramp.start, 0, units);
        taken[x] = static_cast<uint8_t>((clamped + (units >> 7)) >> (ramp.shift - 6));
    }
}

const DecisionRowKernels kDecisionRowsReference = {
    LowPassRowReference,
    SquareRowSumReference,
    ShareFromScoreReference,
};

}  // namespace venthra
