// The scalar level's line kernels, four lines at once: each output its products summed in
// double, in the reference's order, and rounded once, as the reference forms do one line at a
// time. Needs AVX2 (compiled with -mavx2, only this file) for four doubles per operation.
#include "kernels/batch_kernel_set.h"
#include "kernels/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include "kernels/batch_avx_helpers.h"
#include "kernels/batch_lanes.h"
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

struct DoubleSumLanes {
    static constexpr int32_t kLanes = 4;
    using Vec = __m128;
    using Mask = __m128;  // all ones or all zeros per lane

    static Vec Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, Vec v) { _mm_storeu_ps(p, v); }
    static Vec Set1(float value) { return _mm_set1_ps(value); }
    static Vec Sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
    static Vec Abs(Vec v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    static Mask Less(Vec a, Vec b) { return _mm_cmp_ps(a, b, _CMP_LT_OQ); }
    static Mask Greater(Vec a, Vec b) { return _mm_cmp_ps(a, b, _CMP_GT_OQ); }
    static Mask MaskAnd(Mask a, Mask b) { return _mm_and_ps(a, b); }
    static Mask MaskOr(Mask a, Mask b) { return _mm_or_ps(a, b); }
    static Mask NoLanes() { return _mm_setzero_ps(); }
    static Vec ZeroWhere(Mask m, Vec v) { return _mm_andnot_ps(m, v); }  // +0.0 bits

    static Vec Sum4Double(double c0, Vec x0, double c1, Vec x1, double c2, Vec x2, double c3,
                          Vec x3) {
        return Sum4DoubleOf4(c0, x0, c1, x1, c2, x2, c3, x3);
    }
    static Vec Sum2Double(double c0, Vec x0, double c1, Vec x1) {
        return Sum2DoubleOf4(c0, x0, c1, x1);
    }
};

void SuppressDotPatternDoubleSums(int32_t count, float* lines, float t1, float t2, float t3) {
    SuppressByPairs<DoubleSumLanes, ComparedSignPairs>(count, lines, t1, t2, t3);
}
void D4AnalyzeDoubleSums(const float* x, int32_t n, float* destination) {
    AnalyzeAsReference<DoubleSumLanes>(x, n, destination);
}
void D4SynthesizeDoubleSums(const float* a, const float* d, int32_t m, float* y) {
    SynthesizeAsReference<DoubleSumLanes>(a, d, m, y);
}
void D4AnalyzeSmoothDoubleSums(const float* x, int32_t n, float* destination) {
    AnalyzeSmoothAsReference<DoubleSumLanes>(x, n, destination);
}

// SynthesizeAsReference with every detail coefficient +0: the even sum in double adds
// +0 * h3 = -0 and then +0 * h1 = +0, which makes a sum of -0 +0 and leaves any other as it is,
// before the one rounding to float (after it, a tiny negative sum would already be -0); the odd
// sum adds two -0, which change nothing.
void D4SynthesizeSmoothDoubleSums(const float* a, int32_t m, float* y) {
    const __m256d h0 = _mm256_set1_pd(kH0), h1 = _mm256_set1_pd(kH1);
    const __m256d h2 = _mm256_set1_pd(kH2), h3 = _mm256_set1_pd(kH3);
    const __m256d plusZero = _mm256_setzero_pd();
    __m256d aBefore = _mm256_cvtps_pd(_mm_loadu_ps(a + (m - 1) * 4));
    for (int32_t j = 0; j < m; ++j) {
        const __m256d aj = _mm256_cvtps_pd(_mm_loadu_ps(a + j * 4));
        const __m256d even = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(h0, aj), _mm256_mul_pd(h2, aBefore)), plusZero);
        const __m256d odd = _mm256_add_pd(_mm256_mul_pd(h1, aj), _mm256_mul_pd(h3, aBefore));
        _mm_storeu_ps(y + 2 * j * 4, _mm256_cvtpd_ps(even));
        _mm_storeu_ps(y + (2 * j + 1) * 4, _mm256_cvtpd_ps(odd));
        aBefore = aj;
    }
}

void D4AnalyzeLowShiftedDoubleSums(const float* x, int32_t n, float* destination) {
    AnalyzeLowShiftedAsReference<DoubleSumLanes>(x, n, destination);
}
void D4SynthesizeLowShiftedDoubleSums(const float* a, int32_t m, float* y) {
    SynthesizeLowShiftedAsReference<DoubleSumLanes>(a, m, y);
}

void GatherLinesFour(LumaLines lines, int32_t lineCount, int32_t samples, int32_t length,
                     float* batch) {
    int32_t done = 0;
    if (lineCount == 4 && lines.sampleStep == 1) {
        // Rows: four samples of each of the four rows, turned into four sample vectors.
        for (; done + 4 <= samples; done += 4) {
            __m128 block[4];
            for (int32_t l = 0; l < 4; ++l) {
                const __m128i words = _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(lines.first + l * lines.lineStep + done));
                block[l] = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(words));
            }
            _MM_TRANSPOSE4_PS(block[0], block[1], block[2], block[3]);
            for (int32_t j = 0; j < 4; ++j) _mm_storeu_ps(batch + (done + j) * 4, block[j]);
        }
    } else if (lineCount == 4 && lines.lineStep == 1) {
        for (; done < samples; ++done) {
            const __m128i words = _mm_loadl_epi64(
                reinterpret_cast<const __m128i*>(lines.first + done * lines.sampleStep));
            _mm_storeu_ps(batch + done * 4, _mm_cvtepi32_ps(_mm_cvtepi16_epi32(words)));
        }
    }
    GatherLinesFrom<4>(done, lines, lineCount, samples, length, batch);
}

void SpreadLinesFour(const float* batch, int32_t lineCount, int32_t samples, float* lines,
                     ptrdiff_t lineStride) {
    SpreadLinesFrom<4>(0, batch, lineCount, samples, lines, lineStride);
}

void GatherFloatLinesFour(const float* first, ptrdiff_t lineStride, int32_t lineCount,
                          int32_t samples, float* batch) {
    int32_t done = 0;
    if (lineCount == 4) {
        for (; done + 4 <= samples; done += 4) {
            __m128 block[4];
            for (int32_t l = 0; l < 4; ++l) block[l] = _mm_loadu_ps(first + l * lineStride + done);
            _MM_TRANSPOSE4_PS(block[0], block[1], block[2], block[3]);
            for (int32_t j = 0; j < 4; ++j) _mm_storeu_ps(batch + (done + j) * 4, block[j]);
        }
    }
    GatherFloatLinesFrom<4>(done, first, lineStride, lineCount, samples, batch);
}

}  // namespace

extern const BatchKernelSet kScalarBatchKernels = {
    4,
    SuppressDotPatternDoubleSums,
    D4AnalyzeDoubleSums,
    D4SynthesizeDoubleSums,
    D4AnalyzeLowShiftedDoubleSums,
    D4SynthesizeLowShiftedDoubleSums,
    GatherLinesFour,
    SpreadLinesFour,
    GatherFloatLinesFour,
    // The reference forms' values: the same as the wide sets' per-pixel stages.
    TemporalDetailRowAvx2,
    RebuildCurrentRowAvx2,
    WriteBackAlongAvx2,
    WriteBackAcrossQuadsAvx2,
    D4AnalyzeSmoothDoubleSums,
    D4SynthesizeSmoothDoubleSums,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace venthra

#endif
