// The SSE level's line kernels, eight lines at once in AVX2. Compiled with -mavx2 (and never
// -mfma), only this file.
#include "kernels/batch_kernel_set.h"
#include "kernels/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include "kernels/batch_avx_helpers.h"
#include "kernels/batch_lanes.h"
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

// Lane traits for the shared line templates: eight floats per __m256, and each mask is a full
// vector whose lane is all ones or all zeros, so masks combine with the same bitwise operations as
// values.
struct Avx2Lanes {
    static constexpr int32_t kLanes = 8;
    using Vec = __m256;
    using Mask = __m256;  // all ones or all zeros per lane

    static Vec Load(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
    static Vec Set1(float value) { return _mm256_set1_ps(value); }
    static Vec Add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
    static Vec Mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
    static Vec And(Vec a, Vec b) { return _mm256_and_ps(a, b); }
    static Vec Or(Vec a, Vec b) { return _mm256_or_ps(a, b); }
    static Vec Xor(Vec a, Vec b) { return _mm256_xor_ps(a, b); }
    // Clearing only the sign bit turns -0.0 into +0.0 and leaves a NaN a NaN.
    static Vec Abs(Vec v) {
        return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    }
    // An arithmetic shift right by 31 copies the sign bit across the lane, so -0.0 and negative
    // NaNs count as set.
    static Mask SignSet(Vec v) {
        return _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(v), 31));
    }
    // Read as signed integers, the bits are greater than -1 exactly when the sign bit is clear:
    // +0.0 gives all ones, -0.0 gives zero.
    static Mask SignClear(Vec v) {
        return _mm256_castsi256_ps(
            _mm256_cmpgt_epi32(_mm256_castps_si256(v), _mm256_set1_epi32(-1)));
    }
    static Mask NoLanes() { return _mm256_setzero_ps(); }
    // The ordered comparisons give a false lane wherever either operand is a NaN.
    static Mask Less(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static Mask Greater(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static Mask MaskAnd(Mask a, Mask b) { return _mm256_and_ps(a, b); }
    static Mask MaskOr(Mask a, Mask b) { return _mm256_or_ps(a, b); }
    static Vec ZeroWhere(Mask m, Vec v) { return _mm256_andnot_ps(m, v); }  // +0.0 bits

    // The four-lane double sum runs once on lanes 0-3 and once on lanes 4-7, then the upper half
    // is reinserted. Each lane therefore gets the same double-precision sum and single final
    // rounding as the four-lane form.
    static Vec Sum4Double(double c0, Vec x0, double c1, Vec x1, double c2, Vec x2, double c3,
                          Vec x3) {
        const __m128 low =
            Sum4DoubleOf4(c0, _mm256_castps256_ps128(x0), c1, _mm256_castps256_ps128(x1), c2,
                          _mm256_castps256_ps128(x2), c3, _mm256_castps256_ps128(x3));
        const __m128 high =
            Sum4DoubleOf4(c0, _mm256_extractf128_ps(x0, 1), c1, _mm256_extractf128_ps(x1, 1), c2,
                          _mm256_extractf128_ps(x2, 1), c3, _mm256_extractf128_ps(x3, 1));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    }
    static Vec Sum2Double(double c0, Vec x0, double c1, Vec x1) {
        const __m128 low =
            Sum2DoubleOf4(c0, _mm256_castps256_ps128(x0), c1, _mm256_castps256_ps128(x1));
        const __m128 high =
            Sum2DoubleOf4(c0, _mm256_extractf128_ps(x0, 1), c1, _mm256_extractf128_ps(x1, 1));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    }
};

// These wrappers only instantiate the shared templates at eight lanes.
void SuppressDotPatternAvx2(int32_t count, float* lines, float t1, float t2, float t3) {
    SuppressByPairs<Avx2Lanes, SignBitPairs>(count, lines, t1, t2, t3);
}
void D4SynthesizeLowShiftedThenAnalyzeAvx2(const float* a, int32_t m, float* destination) {
    SynthesizeLowShiftedThenAnalyzeAsSse<Avx2Lanes>(a, m, destination);
}
void D4AnalyzeAvx2(const float* x, int32_t n, float* destination) {
    AnalyzeAsSse<Avx2Lanes>(x, n, destination);
}
void D4SynthesizeAvx2(const float* a, const float* d, int32_t m, float* y) {
    SynthesizeAsSse<Avx2Lanes>(a, d, m, y);
}
void D4AnalyzeSmoothAvx2(const float* x, int32_t n, float* destination) {
    AnalyzeSmoothAsSse<Avx2Lanes>(x, n, destination);
}
void D4SynthesizeSmoothAvx2(const float* a, int32_t m, float* y) {
    SynthesizeSmoothAsSse<Avx2Lanes>(a, m, y);
}
void D4AnalyzeLowShiftedAvx2(const float* x, int32_t n, float* destination) {
    AnalyzeLowShiftedAsSse<Avx2Lanes>(x, n, destination);
}
void D4SynthesizeLowShiftedAvx2(const float* a, int32_t m, float* y) {
    SynthesizeLowShiftedAsSse<Avx2Lanes>(a, m, y);
}

// In the batch, sample j of line l lands at batch[j * 8 + l]. The vector paths leave done at the
// first sample they did not write, and GatherLinesFrom<8> writes the rest. With samples = 20 on
// rows, two blocks cover samples 0-15 and the generic code takes 16-19. Any other line count or
// layout takes the generic path from 0.
void GatherLinesAvx2(LumaLines lines, int32_t lineCount, int32_t samples, int32_t length,
                     float* batch) {
    int32_t done = 0;
    if (lineCount == 8 && lines.sampleStep == 1) {
        // Rows: eight samples of each of the eight rows, turned into eight sample vectors.
        for (; done + 8 <= samples; done += 8) {
            // Each block[l] holds eight consecutive samples of row l; after the transpose,
            // block[j] holds sample done + j of all eight rows.
            __m256 block[8];
            for (int32_t l = 0; l < 8; ++l) {
                block[l] = LumaToFloat8(lines.first + l * lines.lineStep + done);
            }
            Transpose8x8(block);
            for (int32_t j = 0; j < 8; ++j) _mm256_storeu_ps(batch + (done + j) * 8, block[j]);
        }
    } else if (lineCount == 8 && lines.lineStep == 1) {
        // Columns: one sample of eight neighbouring columns is already a sample vector.
        for (; done < samples; ++done) {
            // With lineStep 1 the eight lines' samples are adjacent int16 values, so one widening
            // load per sample fills a whole vector and no tail is left.
            _mm256_storeu_ps(batch + done * 8, LumaToFloat8(lines.first + done * lines.sampleStep));
        }
    }
    GatherLinesFrom<8>(done, lines, lineCount, samples, length, batch);
}

// This is the inverse of the row gather, writing float rows lineStride floats apart. Full
// eight-sample blocks are transposed back, and SpreadLinesFrom<8> finishes from done, covering any
// other line count too.
void SpreadLinesAvx2(const float* batch, int32_t lineCount, int32_t samples, float* lines,
                     ptrdiff_t lineStride) {
    int32_t done = 0;
    if (lineCount == 8) {
        for (; done + 8 <= samples; done += 8) {
            __m256 block[8];
            for (int32_t j = 0; j < 8; ++j) block[j] = _mm256_loadu_ps(batch + (done + j) * 8);
            Transpose8x8(block);
            for (int32_t l = 0; l < 8; ++l)
                _mm256_storeu_ps(lines + l * lineStride + done, block[l]);
        }
    }
    SpreadLinesFrom<8>(done, batch, lineCount, samples, lines, lineStride);
}

// This works like the row gather but reads float rows that lie lineStride floats apart.
void GatherFloatLinesAvx2(const float* first, ptrdiff_t lineStride, int32_t lineCount,
                          int32_t samples, float* batch) {
    int32_t done = 0;
    if (lineCount == 8) {
        for (; done + 8 <= samples; done += 8) {
            __m256 block[8];
            for (int32_t l = 0; l < 8; ++l)
                block[l] = _mm256_loadu_ps(first + l * lineStride + done);
            Transpose8x8(block);
            for (int32_t j = 0; j < 8; ++j) _mm256_storeu_ps(batch + (done + j) * 8, block[j]);
        }
    }
    GatherFloatLinesFrom<8>(done, first, lineStride, lineCount, samples, batch);
}

}  // namespace

// The initialiser is positional, so its entries follow BatchKernelSet's member order, and 8 is the
// lane count. The two null slots are the ones where the AVX-512 set supplies WriteBackRowsAvx512
// and FilterLinesAvx512.
extern const BatchKernelSet kAvx2BatchKernels = {
    8,
    SuppressDotPatternAvx2,
    D4AnalyzeAvx2,
    D4SynthesizeAvx2,
    D4AnalyzeLowShiftedAvx2,
    D4SynthesizeLowShiftedAvx2,
    GatherLinesAvx2,
    SpreadLinesAvx2,
    GatherFloatLinesAvx2,
    TemporalDetailRowAvx2,
    RebuildCurrentRowAvx2,
    WriteBackAlongAvx2,
    WriteBackAcrossAvx2,
    D4AnalyzeSmoothAvx2,
    D4SynthesizeSmoothAvx2,
    nullptr,
    D4SynthesizeLowShiftedThenAnalyzeAvx2,
    nullptr,
};

}  // namespace venthra

#endif
