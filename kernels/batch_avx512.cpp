// The SSE level's line kernels, sixteen lines at once in AVX-512 (the F subset only). Compiled
// with -mavx512f, only this file; -ffp-contract=off keeps every product and sum a separate
// rounding, as in the SSE form.
#include "kernels/batch_kernel_set.h"
#include "kernels/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include "kernels/avx512_intrinsics.h"
#include "kernels/batch_avx_helpers.h"
#include "kernels/batch_lanes.h"
#include "kernels/luma_avx512.h"
#include "kernels/temporal_samples.h"

namespace venthra {
namespace {

inline __m512i AsInts(__m512 v) {
    return _mm512_castps_si512(v);
}
inline __m512 AsFloats(__m512i v) {
    return _mm512_castsi512_ps(v);
}

inline __m256 LowHalf(__m512 v) {
    return _mm512_castps512_ps256(v);
}
inline __m256 HighHalf(__m512 v) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}
inline __m512 Join(__m256 low, __m256 high) {
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)),
                                               _mm256_castps_pd(high), 1));
}

// Rows r[0..15] become columns: afterwards r[j] holds element j of every former row. Pairs of
// rows are interleaved, then groups of four, then the 128-bit quarters swapped into place.
inline void Transpose16x16(__m512 (&r)[16]) {
    __m512 t[16];
    for (int32_t i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    // u[4g + c], quarter k: rows 4g .. 4g+3 of column 4k + c.
    __m512 u[16];
    for (int32_t g = 0; g < 4; ++g) {
        u[4 * g] = _mm512_shuffle_ps(t[4 * g], t[4 * g + 2], 0x44);
        u[4 * g + 1] = _mm512_shuffle_ps(t[4 * g], t[4 * g + 2], 0xEE);
        u[4 * g + 2] = _mm512_shuffle_ps(t[4 * g + 1], t[4 * g + 3], 0x44);
        u[4 * g + 3] = _mm512_shuffle_ps(t[4 * g + 1], t[4 * g + 3], 0xEE);
    }
    for (int32_t c = 0; c < 4; ++c) {
        const __m512 v0 = _mm512_shuffle_f32x4(u[c], u[4 + c], 0x44);
        const __m512 v1 = _mm512_shuffle_f32x4(u[c], u[4 + c], 0xEE);
        const __m512 v2 = _mm512_shuffle_f32x4(u[8 + c], u[12 + c], 0x44);
        const __m512 v3 = _mm512_shuffle_f32x4(u[8 + c], u[12 + c], 0xEE);
        r[c] = _mm512_shuffle_f32x4(v0, v2, 0x88);
        r[4 + c] = _mm512_shuffle_f32x4(v0, v2, 0xDD);
        r[8 + c] = _mm512_shuffle_f32x4(v1, v3, 0x88);
        r[12 + c] = _mm512_shuffle_f32x4(v1, v3, 0xDD);
    }
}

struct Avx512Lanes {
    static constexpr int32_t kLanes = 16;
    using Vec = __m512;
    using Mask = __mmask16;

    static Vec Load(const float* p) { return _mm512_loadu_ps(p); }
    static void Store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
    static Vec Set1(float value) { return _mm512_set1_ps(value); }
    static Vec Add(Vec a, Vec b) { return _mm512_add_ps(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm512_sub_ps(a, b); }
    static Vec Mul(Vec a, Vec b) { return _mm512_mul_ps(a, b); }
    static Vec And(Vec a, Vec b) { return AsFloats(_mm512_and_si512(AsInts(a), AsInts(b))); }
    static Vec Or(Vec a, Vec b) { return AsFloats(_mm512_or_si512(AsInts(a), AsInts(b))); }
    static Vec Xor(Vec a, Vec b) { return AsFloats(_mm512_xor_si512(AsInts(a), AsInts(b))); }
    static Vec Abs(Vec v) {
        return AsFloats(_mm512_and_si512(AsInts(v), _mm512_set1_epi32(0x7FFFFFFF)));
    }
    static Mask SignSet(Vec v) {
        return _mm512_test_epi32_mask(AsInts(v), _mm512_set1_epi32(INT32_MIN));
    }
    static Mask SignClear(Vec v) {
        return _mm512_testn_epi32_mask(AsInts(v), _mm512_set1_epi32(INT32_MIN));
    }
    static Mask NoLanes() { return 0; }
    static Mask Less(Vec a, Vec b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static Mask Greater(Vec a, Vec b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static Mask MaskAnd(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    static Mask MaskOr(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static Vec ZeroWhere(Mask m, Vec v) {  // +0.0 bits
        return _mm512_maskz_mov_ps(static_cast<Mask>(~m), v);
    }

    static __m256 Sum4Half(double c0, __m256 x0, double c1, __m256 x1, double c2, __m256 x2,
                           double c3, __m256 x3) {
        __m512d sum = _mm512_mul_pd(_mm512_set1_pd(c0), _mm512_cvtps_pd(x0));
        sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_set1_pd(c1), _mm512_cvtps_pd(x1)));
        sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_set1_pd(c2), _mm512_cvtps_pd(x2)));
        sum = _mm512_add_pd(sum, _mm512_mul_pd(_mm512_set1_pd(c3), _mm512_cvtps_pd(x3)));
        return _mm512_cvtpd_ps(sum);
    }
    static Vec Sum4Double(double c0, Vec x0, double c1, Vec x1, double c2, Vec x2, double c3,
                          Vec x3) {
        return Join(
            Sum4Half(c0, LowHalf(x0), c1, LowHalf(x1), c2, LowHalf(x2), c3, LowHalf(x3)),
            Sum4Half(c0, HighHalf(x0), c1, HighHalf(x1), c2, HighHalf(x2), c3, HighHalf(x3)));
    }
    static __m256 Sum2Half(double c0, __m256 x0, double c1, __m256 x1) {
        return _mm512_cvtpd_ps(
            _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(c0), _mm512_cvtps_pd(x0)),
                          _mm512_mul_pd(_mm512_set1_pd(c1), _mm512_cvtps_pd(x1))));
    }
    static Vec Sum2Double(double c0, Vec x0, double c1, Vec x1) {
        return Join(Sum2Half(c0, LowHalf(x0), c1, LowHalf(x1)),
                    Sum2Half(c0, HighHalf(x0), c1, HighHalf(x1)));
    }
};

// SuppressByPairs with SignBitPairs in three sweeps. The first takes, per coefficient k, the
// sign bits of its lanes and whether it is close enough to coefficients k-1, k-2 and k-4 (one
// 16-bit mask each, per lane one bit); the second joins these into the patterns with bitwise
// operations on 32 coefficients' masks at once; the third clears the coefficients. The band is
// read as it was on entry throughout, and the pair tests are each made once, as there.
constexpr int32_t kMostMaskedCount = 512;  // the detail band of the longest line, 1024 samples
// Room around the masks: the second sweep reads four before each coefficient and four after,
// 32 coefficients at a time (up to 31 past the band's end, and four more).
constexpr int32_t kMaskMargin = 32, kMaskMarginAfter = 64;

constexpr int32_t kMaskEntries = kMaskMargin + kMostMaskedCount + kMaskMarginAfter;

// The first two sweeps over the band d of count coefficients (count <= kMostMaskedCount):
// afterwards bit l of keep[kMaskMargin + k] says whether coefficient k of lane l stays as it is
// (where clear, it becomes +0), for the wanted k. Coefficient k is at d + k * stride. A
// coefficient's bits depend on the four coefficients either side of it; the tests of
// coefficients no wanted one depends on are not made (their entries are cleared instead).
void SuppressionMasks(int32_t count, const float* d, float t1, float t2, float t3,
                      uint16_t (&keep)[kMaskEntries], Wanted wanted = kEveryOutput,
                      int32_t stride = 16) {
    constexpr int32_t kSize = kMaskEntries;
    // Entry kMaskMargin + k is coefficient k's. near1[k]: |x[k] - x[k-1]| < threshold3,
    // near2[k]: |x[k] - x[k-2]| < threshold2, near4[k]: |x[k] - x[k-4]| < threshold1; false
    // where the pair reaches before the band or after it.
    alignas(64) uint16_t sign[kSize], near1[kSize], near2[kSize], near4[kSize];
    for (int32_t i = 0; i < kMaskMargin; ++i) {
        sign[i] = near1[i] = near2[i] = near4[i] = 0;
    }
    for (int32_t i = kMaskMargin + count; i < kMaskMargin + count + kMaskMarginAfter; ++i) {
        sign[i] = near1[i] = near2[i] = near4[i] = 0;
    }
    uint16_t* const signOf = sign + kMaskMargin;
    uint16_t* const near1Of = near1 + kMaskMargin;
    uint16_t* const near2Of = near2 + kMaskMargin;
    uint16_t* const near4Of = near4 + kMaskMargin;
    uint16_t* const keepOf = keep + kMaskMargin;

    const __m512 threshold1 = _mm512_set1_ps(t1), threshold2 = _mm512_set1_ps(t2),
                 threshold3 = _mm512_set1_ps(t3);
    const __m512i signBit = _mm512_set1_epi32(INT32_MIN);
    auto close = [](__m512 later, const float* earlier, __m512 threshold) -> uint16_t {
        const __m512 difference = _mm512_sub_ps(later, _mm512_loadu_ps(earlier));
        const __m512 magnitude =
            AsFloats(_mm512_and_si512(AsInts(difference), _mm512_set1_epi32(0x7FFFFFFF)));
        return _mm512_cmp_ps_mask(magnitude, threshold, _CMP_LT_OQ);
    };
    auto test = [&](int32_t from, int32_t to) {
        for (int32_t k = from; k < to && k < 4; ++k) {
            const __m512 now = _mm512_loadu_ps(d + k * stride);
            signOf[k] = _mm512_test_epi32_mask(AsInts(now), signBit);
            near1Of[k] = k >= 1 ? close(now, d + (k - 1) * stride, threshold3) : 0;
            near2Of[k] = k >= 2 ? close(now, d + (k - 2) * stride, threshold2) : 0;
            near4Of[k] = 0;
        }
        for (int32_t k = from > 4 ? from : 4; k < to; ++k) {
            const __m512 now = _mm512_loadu_ps(d + k * stride);
            signOf[k] = _mm512_test_epi32_mask(AsInts(now), signBit);
            near1Of[k] = close(now, d + (k - 1) * stride, threshold3);
            near2Of[k] = close(now, d + (k - 2) * stride, threshold2);
            near4Of[k] = close(now, d + (k - 4) * stride, threshold1);
        }
    };
    // Tested: [0, prefixEnd) and [suffixStart, count).
    const int32_t prefixEnd = wanted.prefix < count - 4 ? wanted.prefix + 4 : count;
    const int32_t suffixStart =
        wanted.suffixFrom - 4 > prefixEnd ? wanted.suffixFrom - 4 : prefixEnd;
    test(0, prefixEnd);
    for (int32_t k = prefixEnd; k < suffixStart && k < count; ++k) {
        signOf[k] = near1Of[k] = near2Of[k] = near4Of[k] = 0;
    }
    test(suffixStart, count);

    // Pair tests of distance 1 and 3 need the signs to differ, 2 and 4 to agree. The backward
    // pattern at k is the four pairs ending at k, the forward one the four starting there.
    auto at = [](const uint16_t* masks, int32_t k) { return _mm512_loadu_si512(masks + k); };
    for (int32_t k = 0; k < count; k += 32) {
        const __m512i s = at(signOf, k);
        const __m512i backward = _mm512_and_si512(
            _mm512_and_si512(
                _mm512_and_si512(_mm512_xor_si512(s, at(signOf, k - 1)), at(near1Of, k)),
                _mm512_andnot_si512(_mm512_xor_si512(s, at(signOf, k - 2)), at(near2Of, k))),
            _mm512_and_si512(
                _mm512_xor_si512(s, at(signOf, k - 3)),
                _mm512_andnot_si512(_mm512_xor_si512(s, at(signOf, k - 4)), at(near4Of, k))));
        const __m512i forward = _mm512_and_si512(
            _mm512_and_si512(
                _mm512_and_si512(_mm512_xor_si512(s, at(signOf, k + 1)), at(near1Of, k + 1)),
                _mm512_andnot_si512(_mm512_xor_si512(s, at(signOf, k + 2)), at(near2Of, k + 2))),
            _mm512_and_si512(
                _mm512_xor_si512(s, at(signOf, k + 3)),
                _mm512_andnot_si512(_mm512_xor_si512(s, at(signOf, k + 4)), at(near4Of, k + 4))));
        _mm512_store_si512(keepOf + k, _mm512_ternarylogic_epi32(backward, forward, backward,
                                                                 0x11));  // ~(first | second)
    }
}

void SuppressDotPatternAvx512(int32_t count, float* lines, float t1, float t2, float t3) {
    if (count > kMostMaskedCount) {
        SuppressByPairs<Avx512Lanes, SignBitPairs>(count, lines, t1, t2, t3);
        return;
    }
    float* d = lines + count * 16;
    alignas(64) uint16_t keep[kMaskEntries];
    SuppressionMasks(count, d, t1, t2, t3, keep);
    const uint16_t* const keepOf = keep + kMaskMargin;
    for (int32_t k = 0; k < count; ++k) {
        float* const out = d + k * 16;
        _mm512_storeu_ps(out, _mm512_maskz_mov_ps(keepOf[k], _mm512_loadu_ps(out)));
    }
}

// The whole filter of a batch of lines as the batched line pass runs it (see FilterBatch
// there): a and b hold length * 16 floats each, the batch in a; both are overwritten, and
// destination (length * 16 floats) is a or lies apart from both. Only the outputs that output
// samples [0, needed) depend on are made, through every stage: each output sample reads
// coefficients up to a few either side of its own position, and those near the circle's start
// also the ones at its end. Within each stage those margins are counted from what the next
// stage reads (see each Wanted below).
void FilterLinesAvx512(int32_t length, int32_t needed, float* a, float* b, float t1, float t2,
                       float t3, float* destination) {
    const int32_t m = length / 2;
    const int32_t halfFloats = m * 16;
    // The output samples come in pairs, 2j and 2j+1, from coefficients j and j-1 (and m-1
    // for j = 0); pairs below `pairs` are wanted.
    int32_t pairs = (needed + 1) / 2;
    // Each stage's wanted outputs, by coefficient, from the last stage back: the final
    // synthesis reads the last stage's coefficients [0, pairs) and m-1 and the suppressed
    // first detail band there, whose bits read four coefficients either side; the shifted
    // analysis reads samples 2k+1 .. 2k+4 of its synthesis (its last four outputs are always
    // made), which read coefficients [0, pairs + 2) and [m - 5, m), their bits four more; the
    // analysis of the low-shifted synthesis reads samples 2k .. 2k+3, which read two
    // coefficients more at the start and two more towards the end.
    if (pairs + 8 >= m - 11) pairs = m;  // nothing in between to leave out
    const Wanted firstBits{pairs, m - 1}, secondBits{pairs + 2, m - 5};
    const Wanted secondAnalysis{pairs + 6, m - 9}, firstAnalysis{pairs + 8, m - 11};
    const bool all = pairs == m;

    // The first analysis's detail band goes to b's second half; the second analysis's bands
    // go over the batch, interleaved (coefficient k's smooth row, then its detail row), and
    // the filtered lines over them as their coefficients are used up.
    float* const firstDetail = b + halfFloats;
    AnalyzeThenSynthesizeLowShiftedThenAnalyzeAsSse<Avx512Lanes>(
        a, m, firstDetail, a, a + 16, 32, all ? kEveryOutput : firstAnalysis,
        all ? kEveryOutput : secondAnalysis);
    // Both bands' bits first: the last synthesis takes the shifted analysis's coefficients as
    // they come, and with them the first band's.
    alignas(64) uint16_t keep[kMaskEntries], nextKeep[kMaskEntries];
    const uint16_t* const keepOf = keep + kMaskMargin;
    const uint16_t* const nextKeepOf = nextKeep + kMaskMargin;
    const float* d = a + 16;
    SuppressionMasks(m, d, t1, t2, t3, keep, all ? kEveryOutput : secondBits, 32);
    SuppressionMasks(m, firstDetail, t1, t2, t3, nextKeep, all ? kEveryOutput : firstBits);
    SynthesizeAnalyzeLowShiftedSynthesizeAsSse<Avx512Lanes>(
        a, 32, [&](int32_t j) { return _mm512_maskz_loadu_ps(keepOf[j], d + j * 32); },
        [&](int32_t j) { return _mm512_maskz_loadu_ps(nextKeepOf[j], firstDetail + j * 16); }, m,
        destination, pairs);
}

void D4SynthesizeLowShiftedThenAnalyzeAvx512(const float* a, int32_t m, float* destination) {
    SynthesizeLowShiftedThenAnalyzeAsSse<Avx512Lanes>(a, m, destination);
}
void D4AnalyzeAvx512(const float* x, int32_t n, float* destination) {
    AnalyzeAsSse<Avx512Lanes>(x, n, destination);
}
void D4SynthesizeAvx512(const float* a, const float* d, int32_t m, float* y) {
    SynthesizeAsSse<Avx512Lanes>(a, d, m, y);
}
void D4AnalyzeSmoothAvx512(const float* x, int32_t n, float* destination) {
    AnalyzeSmoothAsSse<Avx512Lanes>(x, n, destination);
}
void D4SynthesizeSmoothAvx512(const float* a, int32_t m, float* y) {
    SynthesizeSmoothAsSse<Avx512Lanes>(a, m, y);
}
void D4AnalyzeLowShiftedAvx512(const float* x, int32_t n, float* destination) {
    AnalyzeLowShiftedAsSse<Avx512Lanes>(x, n, destination);
}
void D4SynthesizeLowShiftedAvx512(const float* a, int32_t m, float* y) {
    SynthesizeLowShiftedAsSse<Avx512Lanes>(a, m, y);
}

constexpr int32_t kColumnPrefetch = 8;  // rows ahead

void GatherLinesAvx512(LumaLines lines, int32_t lineCount, int32_t samples, int32_t length,
                       float* batch) {
    int32_t done = 0;
    if (lineCount == 16 && lines.sampleStep == 1) {
        // Rows: sixteen samples of each line taken as eight 32-bit pairs of samples, lines l and
        // l + 8 in one vector; an 8 x 8 transpose of the pairs in each half then gives, per
        // pair, the pair of every line in its own lane, whose two halves are the two samples.
        // Half the shuffles of transposing floats, and the widening costs shifts instead.
        for (; done + 16 <= samples; done += 16) {
            __m512i r[8];
            for (int32_t l = 0; l < 8; ++l) {
                const int16_t* low = lines.first + l * lines.lineStep + done;
                const int16_t* high = low + 8 * lines.lineStep;
                r[l] = _mm512_inserti64x4(
                    _mm512_castsi256_si512(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low))),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high)), 1);
            }
            __m512i pairs[8];
            TransposeHalves8x8(r, pairs);
            for (int32_t pair = 0; pair < 8; ++pair) {
                const __m512i even = _mm512_srai_epi32(_mm512_slli_epi32(pairs[pair], 16), 16);
                const __m512i odd = _mm512_srai_epi32(pairs[pair], 16);
                _mm512_storeu_ps(batch + (done + 2 * pair) * 16, _mm512_cvtepi32_ps(even));
                _mm512_storeu_ps(batch + (done + 2 * pair + 1) * 16, _mm512_cvtepi32_ps(odd));
            }
        }
        // Two 8 x 8 transposes (rows 0-7 and 8-15) joined into eight sample vectors.
        for (; done + 8 <= samples; done += 8) {
            __m256 low[8], high[8];
            for (int32_t l = 0; l < 8; ++l) {
                low[l] = LumaToFloat8(lines.first + l * lines.lineStep + done);
                high[l] = LumaToFloat8(lines.first + (l + 8) * lines.lineStep + done);
            }
            Transpose8x8(low);
            Transpose8x8(high);
            for (int32_t j = 0; j < 8; ++j) {
                _mm512_storeu_ps(batch + (done + j) * 16, Join(low[j], high[j]));
            }
        }
    } else if (lineCount == 16 && lines.sampleStep == 3) {
        // Rows of the host's pixel records: sixteen pixels of each row, then a 16 x 16
        // transpose.
        for (; done + 16 <= samples; done += 16) {
            __m512 block[16];
            for (int32_t l = 0; l < 16; ++l) {
                block[l] = _mm512_cvtepi32_ps(
                    LoadLuma<3>(lines.first + l * lines.lineStep + done * lines.sampleStep));
            }
            Transpose16x16(block);
            for (int32_t j = 0; j < 16; ++j) _mm512_storeu_ps(batch + (done + j) * 16, block[j]);
        }
    } else if (lineCount == 16 && lines.lineStep == 1) {
        // Columns: one sample of sixteen neighbouring columns is already a sample vector. Each
        // is a row of its own, fetched a few rows ahead.
        for (; done < samples; ++done) {
            _mm_prefetch(reinterpret_cast<const char*>(lines.first +
                                                       (done + kColumnPrefetch) * lines.sampleStep),
                         _MM_HINT_T0);
            _mm512_storeu_ps(
                batch + done * 16,
                _mm512_cvtepi32_ps(LoadLuma<1>(lines.first + done * lines.sampleStep)));
        }
    } else if (lineCount == 16 && lines.lineStep == 3) {
        for (; done < samples; ++done) {
            _mm512_storeu_ps(
                batch + done * 16,
                _mm512_cvtepi32_ps(LoadLuma<3>(lines.first + done * lines.sampleStep)));
        }
    }
    GatherLinesFrom<16>(done, lines, lineCount, samples, length, batch);
}

void SpreadLinesAvx512(const float* batch, int32_t lineCount, int32_t samples, float* lines,
                       ptrdiff_t lineStride) {
    int32_t done = 0;
    if (lineCount == 16) {
        for (; done + 16 <= samples; done += 16) {
            __m512 block[16];
            for (int32_t j = 0; j < 16; ++j) block[j] = _mm512_loadu_ps(batch + (done + j) * 16);
            Transpose16x16(block);
            for (int32_t l = 0; l < 16; ++l)
                _mm512_storeu_ps(lines + l * lineStride + done, block[l]);
        }
        for (; done + 8 <= samples; done += 8) {
            __m256 low[8], high[8];
            for (int32_t j = 0; j < 8; ++j) {
                const __m512 sample = _mm512_loadu_ps(batch + (done + j) * 16);
                low[j] = LowHalf(sample);
                high[j] = HighHalf(sample);
            }
            Transpose8x8(low);
            Transpose8x8(high);
            for (int32_t l = 0; l < 8; ++l) {
                _mm256_storeu_ps(lines + l * lineStride + done, low[l]);
                _mm256_storeu_ps(lines + (l + 8) * lineStride + done, high[l]);
            }
        }
    }
    SpreadLinesFrom<16>(done, batch, lineCount, samples, lines, lineStride);
}

void GatherFloatLinesAvx512(const float* first, ptrdiff_t lineStride, int32_t lineCount,
                            int32_t samples, float* batch) {
    int32_t done = 0;
    if (lineCount == 16) {
        for (; done + 16 <= samples; done += 16) {
            __m512 block[16];
            for (int32_t l = 0; l < 16; ++l)
                block[l] = _mm512_loadu_ps(first + l * lineStride + done);
            Transpose16x16(block);
            for (int32_t j = 0; j < 16; ++j) _mm512_storeu_ps(batch + (done + j) * 16, block[j]);
        }
        for (; done + 8 <= samples; done += 8) {
            __m256 low[8], high[8];
            for (int32_t l = 0; l < 8; ++l) {
                low[l] = _mm256_loadu_ps(first + l * lineStride + done);
                high[l] = _mm256_loadu_ps(first + (l + 8) * lineStride + done);
            }
            Transpose8x8(low);
            Transpose8x8(high);
            for (int32_t j = 0; j < 8; ++j) {
                _mm512_storeu_ps(batch + (done + j) * 16, Join(low[j], high[j]));
            }
        }
    }
    GatherFloatLinesFrom<16>(done, first, lineStride, lineCount, samples, batch);
}

}  // namespace

extern const BatchKernelSet kAvx512BatchKernels = {
    16,
    SuppressDotPatternAvx512,
    D4AnalyzeAvx512,
    D4SynthesizeAvx512,
    D4AnalyzeLowShiftedAvx512,
    D4SynthesizeLowShiftedAvx512,
    GatherLinesAvx512,
    SpreadLinesAvx512,
    GatherFloatLinesAvx512,
    TemporalDetailRowAvx512,
    RebuildCurrentRowAvx512,
    WriteBackAlongAvx512,
    WriteBackAcrossAvx512,
    D4AnalyzeSmoothAvx512,
    D4SynthesizeSmoothAvx512,
    WriteBackRowsAvx512,
    D4SynthesizeLowShiftedThenAnalyzeAvx512,
    FilterLinesAvx512,
};

}  // namespace venthra

#endif
