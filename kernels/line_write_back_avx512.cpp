// The write-back in AVX-512: rows of planes thirty-two pixels at a time and the columns of
// planes two positions at a time, both in 16-bit lanes; the rest sixteen pixels at a time in
// 32-bit lanes. Mask registers carry the decisions. Compiled with -mavx512f -mavx512bw
// -mavx512vl, only this file.
#include "kernels/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include "kernels/avx512_intrinsics.h"
#include "kernels/line_write_back_rules.h"
#include "kernels/luma_avx512.h"
#include "kernels/luma_sample.h"

namespace venthra {
namespace {

// Lanes where |v - other| > limit; luma differences need 17 bits, so the lanes are 32-bit.
inline __mmask16 Differs(__m512i v, __m512i other, __m512i limit) {
    return _mm512_cmpgt_epi32_mask(_mm512_abs_epi32(_mm512_sub_epi32(v, other)), limit);
}

// Lanes whose sample the 32-bit truncation cannot take: below 2^31 in magnitude it has the low
// 16 bits of the 64-bit one that LumaFromSample takes; anything larger, or NaN, does not.
inline __mmask16 Unconvertible(__m512 sample) {
    const __m512 magnitude = _mm512_castsi512_ps(
        _mm512_and_si512(_mm512_castps_si512(sample), _mm512_set1_epi32(0x7FFFFFFF)));
    return _mm512_cmp_ps_mask(magnitude, _mm512_set1_ps(2147483648.0f), _CMP_NLT_UQ);
}

// The luma each lane's sample becomes (within the 32-bit range), sign-extended.
inline __m512i FreshLuma(__m512 sample) {
    return _mm512_srai_epi32(_mm512_slli_epi32(_mm512_cvttps_epi32(sample), 16), 16);
}

// The low 16 bits of the taking lanes' truncations go to their pixels. In planes no other
// pixel is touched. Pixels three elements apart get one store each, the old luma of `old` where
// a lane keeps its value: the same bytes again, but no branch per pixel. Only the first
// `pixels` lanes are real pixels of the lines written.
template <ptrdiff_t kStep>
inline void StoreTaken(int16_t* at, __mmask16 take, __m512 sample, __m512i old, int32_t pixels) {
    if constexpr (kStep == 1) {
        _mm512_mask_cvtepi32_storeu_epi16(at, take, _mm512_cvttps_epi32(sample));
    } else {
        alignas(32) int16_t luma[16];
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(luma),
            _mm512_cvtepi32_epi16(_mm512_mask_mov_epi32(old, take, _mm512_cvttps_epi32(sample))));
        for (int32_t k = 0; k < pixels; ++k) at[k * kStep] = luma[k];
    }
}

template <ptrdiff_t kStep>
void WriteBackAlongBlocks(const WriteBackLines& l, int32_t first, int32_t last,
                          const float* filtered, int32_t spatial, int32_t temporal) {
    const __m512i spatialLimit = _mm512_set1_epi32(spatial);
    const __m512i temporalLimit = _mm512_set1_epi32(temporal);
    int32_t j = first;
    for (; j + 16 <= last + 1; j += 16) {
        const __m512 sample = _mm512_loadu_ps(filtered + j);
        if (Unconvertible(sample) != 0) {
            for (int32_t k = j; k < j + 16; ++k) {
                WriteBackPixel(l, kStep, k, filtered, spatial, temporal);
            }
            continue;
        }
        const ptrdiff_t at = j * kStep;
        const __m512i v = LoadLuma<kStep>(l.line + at);
        const __mmask16 take = Differs(v, LoadLuma<kStep>(l.previous + at), temporalLimit) &
                               Differs(v, LoadLuma<kStep>(l.next + at), temporalLimit) &
                               (Differs(v, LoadLuma<kStep>(l.before + at), spatialLimit) |
                                Differs(v, LoadLuma<kStep>(l.after + at), spatialLimit));
        if (take != 0) StoreTaken<kStep>(l.line + at, take, sample, v, 16);
    }
    for (; j <= last; ++j) WriteBackPixel(l, kStep, j, filtered, spatial, temporal);
}

// Most positions one call of the across write-back works on side by side.
constexpr int32_t kMostPositions = 16;

// SettleDecisions for eight positions at once, one 64-line word per 64-bit lane; `took` has
// the bit of each lane whose line before the word took. The same bits as the scalar form.
inline __m512i SettleDecisionsOfEight(__m512i kept, __m512i taken, __mmask8 took) {
    __m512i ifNot = kept, ifDid = taken;
    constexpr int kSelect = 0xCA;  // first ? second : third, bit by bit
    for (int32_t s = 1; s < 64; s *= 2) {
        const __m512i shift = _mm512_set1_epi64(s);
        const __m512i earlierIfNot = _mm512_sllv_epi64(ifNot, shift);
        const __m512i earlierIfDid =
            _mm512_or_si512(_mm512_sllv_epi64(ifDid, shift),
                            _mm512_set1_epi64(static_cast<long long>((uint64_t{1} << s) - 1)));
        const __m512i nextIfNot = _mm512_ternarylogic_epi64(earlierIfNot, ifDid, ifNot, kSelect);
        const __m512i nextIfDid = _mm512_ternarylogic_epi64(earlierIfDid, ifDid, ifNot, kSelect);
        ifNot = nextIfNot;
        ifDid = nextIfDid;
    }
    return _mm512_mask_blend_epi64(took, ifNot, ifDid);
}

// Where the positions of one call stand between the stretches of lines they are written in.
struct AcrossState {
    // Per position: lane 15 the new value of the line before the stretch (the others unused).
    __m512i freshBefore[kMostPositions];
    uint32_t lineBeforeTook;  // bit k: position k's line before the stretch took its new value
    uint32_t finished;        // bit k: the rest of position k went line by line
};

// Lines from..to-1 of the run (from a multiple of 16; to the run's end or a multiple of 16),
// 64 at a time (four batches). Every line's decision is worked out for both cases of the line
// before it; the 64 decisions then settle in line order from the decision of the line before
// them, and the lines that take are written. The next 64 lines' vectors read the last of these
// as written: the case their first decision is settled on (the one that line really made) then
// sees exactly the value it assumed. A sample beyond the 32-bit range sends the rest of the
// position through the line-by-line form (everything before it is final).
//
// The positions go word by word side by side: a batch's samples of neighbouring positions lie
// next to each other, so the batches are read a kilobyte at a time instead of one cache line
// from each of dozens of places; the positions' words settle eight at a time.
template <ptrdiff_t kStep>
void WriteBackAcrossWords(int16_t* current, const int16_t* previous, const int16_t* next,
                          const AcrossPositions& positions, const float* filtered,
                          ptrdiff_t batchStride, int32_t firstLine, int32_t lastLine,
                          int32_t lineCount, int32_t spatial, int32_t temporal, int32_t from,
                          int32_t to, AcrossState& state) {
    const int32_t positionCount = positions.count;
    const __m512i spatialLimit = _mm512_set1_epi32(spatial);
    const __m512i temporalLimit = _mm512_set1_epi32(temporal);
    alignas(64) uint64_t kept[kMostPositions], taken[kMostPositions], take[kMostPositions];
    __m512 samples[kMostPositions][4];
    __m512i lumaNow[kMostPositions][4];
    for (int32_t word = from; word < to; word += 64) {
        const int32_t batches = to - word < 64 ? (to - word + 15) / 16 : 4;
        for (int32_t k = 0; k < kMostPositions; ++k) kept[k] = taken[k] = 0;
        for (int32_t k = 0; k < positionCount; ++k) {
            if ((state.finished >> k) & 1) continue;
            const int16_t* const currentAt = current + k * positions.current;
            const int16_t* const previousOf = previous + k * positions.previous;
            const int16_t* const nextOf = next + k * positions.next;
            const float* const filteredAt = filtered + 16 * k;
            uint64_t keptHere = 0, takenHere = 0;  // bit b is line firstLine + word + b
            __m512i before = state.freshBefore[k];
            int32_t n = 0;
            for (; n < batches; ++n) {
                const int32_t l = word + 16 * n;
                const int32_t i = firstLine + l;
                const int32_t lines = to - l < 16 ? to - l : 16;
                const __mmask16 real = static_cast<__mmask16>((1u << lines) - 1);
                samples[k][n] = _mm512_loadu_ps(filteredAt + l / 16 * batchStride);
                if ((Unconvertible(samples[k][n]) & real) != 0) break;
                const __m512i fresh = FreshLuma(samples[k][n]);

                // Lines i-1 .. i+16 of the image, and i .. i+15 of the neighbouring frames; at
                // the image's edges through copies (lines outside it read as 0 and decide
                // nothing).
                const int16_t* around = currentAt + (i - 1) * kStep;
                const int16_t* previousAt = previousOf + i * kStep;
                const int16_t* nextAt = nextOf + i * kStep;
                EdgeLineCopies<16, kStep> copies;
                if (i < 1 || i + 17 > lineCount) {
                    copies.Fill(currentAt, previousOf, nextOf, i, lineCount);
                    around = copies.around;
                    previousAt = copies.previous;
                    nextAt = copies.next;
                }
                const __m512i v = LoadLuma<kStep>(around + kStep);
                lumaNow[k][n] = v;
                __m512i beforeKept = LoadLuma<kStep>(around);
                // Lane 0 from the batch before, lanes 1..15 from lanes 0..14 of this one.
                __m512i beforeTaken = _mm512_alignr_epi32(fresh, before, 15);
                if (i == 0) {  // both neighbours of line 0 are line 1, not yet decided
                    const __m512i lineOne = _mm512_set1_epi32(currentAt[kStep]);
                    beforeKept = _mm512_mask_mov_epi32(beforeKept, 1, lineOne);
                    beforeTaken = _mm512_mask_mov_epi32(beforeTaken, 1, lineOne);
                }
                __mmask16 afterDiffers =
                    Differs(v, LoadLuma<kStep>(around + 2 * kStep), spatialLimit);
                // Both neighbours of the image's last line are the line before it.
                const int32_t lastOfImage = lineCount - 1 - i;
                if (lastOfImage < 16) afterDiffers &= static_cast<__mmask16>(~(1u << lastOfImage));
                const __mmask16 temporalBoth =
                    real & Differs(v, LoadLuma<kStep>(previousAt), temporalLimit) &
                    Differs(v, LoadLuma<kStep>(nextAt), temporalLimit);
                const uint64_t ifKept =
                    temporalBoth & (afterDiffers | Differs(v, beforeKept, spatialLimit));
                const uint64_t ifTaken =
                    temporalBoth & (afterDiffers | Differs(v, beforeTaken, spatialLimit));
                keptHere |= ifKept << (16 * n);
                takenHere |= ifTaken << (16 * n);
                before = fresh;
            }
            if (n < batches) {
                WriteBackAcrossLineByLine(current + k * positions.current, previousOf, nextOf,
                                          kStep, filteredAt + word / 16 * batchStride, batchStride,
                                          16, firstLine + word, lastLine, lineCount, spatial,
                                          temporal);
                state.finished |= 1u << k;
                continue;
            }
            kept[k] = keptHere;
            taken[k] = takenHere;
            state.freshBefore[k] = before;
        }
        for (int32_t k = 0; k < positionCount; k += 8) {
            const __m512i settled =
                SettleDecisionsOfEight(_mm512_load_si512(kept + k), _mm512_load_si512(taken + k),
                                       static_cast<__mmask8>(state.lineBeforeTook >> k));
            _mm512_store_si512(take + k, settled);
            const __mmask8 lastTook = _mm512_cmplt_epi64_mask(settled, _mm512_setzero_si512());
            state.lineBeforeTook =
                (state.lineBeforeTook & ~(0xFFu << k)) | (uint32_t{lastTook} << k);
        }
        for (int32_t k = 0; k < positionCount; ++k) {
            if ((state.finished >> k) & 1) continue;
            int16_t* const currentAt = current + k * positions.current;
            for (int32_t n = 0; n < batches; ++n) {
                const auto sixteen = static_cast<__mmask16>(take[k] >> (16 * n));
                if (sixteen != 0) {
                    const int32_t left = to - word - 16 * n;
                    StoreTaken<kStep>(currentAt + (firstLine + word + 16 * n) * kStep, sixteen,
                                      samples[k][n], lumaNow[k][n], left < 16 ? left : 16);
                }
            }
        }
    }
}

// SettleDecisions for sixteen positions at once, sixteen lines each, one 16-line word in the
// low half of each 32-bit lane, the line before each word keeping its value (or final, and read
// as it stands).
inline __m512i SettleDecisionsOfSixteen(__m512i kept, __m512i taken) {
    __m512i ifNot = kept, ifDid = taken;
    constexpr int kSelect = 0xCA;  // first ? second : third, bit by bit
    for (int32_t s = 1; s < 16; s *= 2) {
        const __m512i earlierIfNot = _mm512_sll_epi32(ifNot, _mm_cvtsi32_si128(s));
        const __m512i earlierIfDid = _mm512_or_si512(_mm512_sll_epi32(ifDid, _mm_cvtsi32_si128(s)),
                                                     _mm512_set1_epi32((1 << s) - 1));
        const __m512i nextIfNot = _mm512_ternarylogic_epi32(earlierIfNot, ifDid, ifNot, kSelect);
        const __m512i nextIfDid = _mm512_ternarylogic_epi32(earlierIfDid, ifDid, ifNot, kSelect);
        ifNot = nextIfNot;
        ifDid = nextIfDid;
    }
    return ifNot;
}

constexpr int32_t kSettlePrefetch = 4;  // batches ahead

// Lanes where |a - b| > limit, 32 16-bit lanes at once: the larger less the smaller is the
// difference exactly as an unsigned 16-bit number. `limit` is the threshold as unsigned 16-bit
// (any from 0 to 65535: no difference exceeds 65535).
inline __mmask32 Differs16(__mmask32 among, __m512i a, __m512i b, __m512i limit) {
    return _mm512_mask_cmpgt_epu16_mask(
        among, _mm512_sub_epi16(_mm512_max_epi16(a, b), _mm512_min_epi16(a, b)), limit);
}

// Sixteen 16-bit pixels of row `low` in the low half, of row `high` in the high half.
inline __m512i TwoRows(const int16_t* low, const int16_t* high) {
    return _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high)), 1);
}

// The same with lanes off in `lanes` read as 0 and not read at all.
inline __m512i TwoRows(const int16_t* low, const int16_t* high, __mmask16 lanes) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi16(lanes, low)),
                              _mm256_maskz_loadu_epi16(lanes, high), 1);
}

// What the pairs form compares in one batch: sixteen positions, two to a vector.
struct PairsBatch {
    const float* samples;                        // the batch's samples of the first position
    const int16_t *row, *previousRow, *nextRow;  // line i of the first position
    ptrdiff_t rowStep, previousStep, nextStep, batchStride;
    int32_t positionsAfter;
};

constexpr int32_t kPairs = kMostPositions / 2;

// Per pair, the lines that take if the line before each keeps its value and if it takes (the
// first position's in the low 16 bits), and the new luma of its two positions' sixteen lines.
// Returns the least truncation, INT32_MIN where a sample is beyond the 32-bit range (or NaN, or
// -2^31 itself). kEdges: the batch holds the image's first line, or its last.
template <bool kEdges>
inline __m512i ComparePairs(const PairsBatch& b, bool imageStarts, bool imageEnds,
                            __m512i spatialLimit, __m512i temporalLimit, __m512i lowHalvesIndex,
                            __m512i beforeIndex, int16_t (*fresh)[32], __m512i& kept,
                            __m512i& taken) {
    __m512i lowest = _mm512_set1_epi32(INT32_MAX);
    const float* samples = b.samples;
    const int16_t* row = b.row;
    const int16_t* previousRow = b.previousRow;
    const int16_t* nextRow = b.nextRow;
    const ptrdiff_t previousAhead = 16 * b.previousStep, nextAhead = 16 * b.nextStep;
    // Nothing before the image's first line or after its last is read.
    const auto beforeLanes = static_cast<__mmask16>(imageStarts ? 0xFFFE : 0xFFFF);
    const auto afterLanes = static_cast<__mmask16>(imageEnds ? 0x7FFF : 0xFFFF);
    for (int32_t p = 0; p < kPairs; ++p, samples += 32, row += 2 * b.rowStep,
                 previousRow += 2 * b.previousStep, nextRow += 2 * b.nextStep) {
        // A later batch: each batch is a jump the processor does not foresee.
        _mm_prefetch(reinterpret_cast<const char*>(samples + kSettlePrefetch * b.batchStride),
                     _MM_HINT_T0);
        // The same lines of the neighbouring frames at the next group of positions: nothing
        // has read them yet in this pass, and each is a row of its own far from the last.
        if (2 * p < b.positionsAfter) {
            _mm_prefetch(reinterpret_cast<const char*>(previousRow + previousAhead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(nextRow + nextAhead), _MM_HINT_T0);
            _mm_prefetch(
                reinterpret_cast<const char*>(previousRow + b.previousStep + previousAhead),
                _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(nextRow + b.nextStep + nextAhead),
                         _MM_HINT_T0);
        }
        const __m512i v = TwoRows(row, row + b.rowStep);
        const __mmask32 temporalBoth =
            Differs16(Differs16(~__mmask32{0}, v,
                                TwoRows(previousRow, previousRow + b.previousStep), temporalLimit),
                      v, TwoRows(nextRow, nextRow + b.nextStep), temporalLimit);
        if (temporalBoth == 0) {
            // Nothing of the two positions flickers here (most of a picture): nothing takes,
            // and their samples are not needed.
            continue;
        }
        const __m512i truncatedLow = _mm512_cvttps_epi32(_mm512_loadu_ps(samples));
        const __m512i truncatedHigh = _mm512_cvttps_epi32(_mm512_loadu_ps(samples + 16));
        lowest = _mm512_min_epi32(lowest, _mm512_min_epi32(truncatedLow, truncatedHigh));
        const __m512i freshHere =
            _mm512_permutex2var_epi16(truncatedLow, lowHalvesIndex, truncatedHigh);
        _mm512_store_si512(fresh[p], freshHere);
        const __m512i after = kEdges ? TwoRows(row + 1, row + b.rowStep + 1, afterLanes)
                                     : TwoRows(row + 1, row + b.rowStep + 1);
        const __m512i before = kEdges ? TwoRows(row - 1, row + b.rowStep - 1, beforeLanes)
                                      : TwoRows(row - 1, row + b.rowStep - 1);
        __mmask32 afterDiffers = Differs16(temporalBoth, v, after, spatialLimit);
        __mmask32 beforeDiffers = Differs16(temporalBoth, v, before, spatialLimit);
        // Lane 0 of each half compares with the batch's last line: the case of the line before
        // the batch taking is never settled on.
        const __mmask32 freshDiffers = Differs16(
            temporalBoth, v, _mm512_permutexvar_epi16(beforeIndex, freshHere), spatialLimit);
        if (kEdges) {
            // Both neighbours of the image's last line are the line before it; both of its
            // first line's are line 1 (line 0 settles as though the missing line before it
            // kept its value).
            if (imageEnds) afterDiffers &= 0x7FFF7FFFu;
            if (imageStarts) beforeDiffers &= 0xFFFEFFFEu;
        }
        // Straight into lane p (through memory, the words would wait for eight stores).
        const auto lane = static_cast<__mmask16>(1u << p);
        kept = _mm512_mask_set1_epi32(kept, lane, static_cast<int>(afterDiffers | beforeDiffers));
        taken = _mm512_mask_set1_epi32(taken, lane, static_cast<int>(afterDiffers | freshDiffers));
    }
    return lowest;
}

// Sixteen positions of planes, lines 0..to-1 of the run (whole batches), a batch at a time, two
// positions to a vector with sixteen lines of each in 16-bit lanes. Each position's lines are
// compared side by side, with the line before each both as it stands and as the new luma it
// would take; the sixteen positions' decisions then settle together, one 16-line word per
// lane. The line before a batch is final when the batch is compared (the batch before has been
// written), so the batch's first line reads it as it stands. Needs thresholds of 0 or more.
// Returns where it stopped: at `to`, or at the first batch holding a sample beyond the 32-bit
// range (nothing of that batch written).
int32_t WriteBackAcrossSettled(int16_t* current, const int16_t* previous, const int16_t* next,
                               const AcrossPositions& positions, const float* filtered,
                               ptrdiff_t batchStride, int32_t firstLine, int32_t lineCount,
                               int32_t spatial, int32_t temporal, int32_t to,
                               int32_t positionsAfter) {
    const __m512i spatialLimit =
        _mm512_set1_epi16(static_cast<int16_t>(spatial < 65535 ? spatial : 65535));
    const __m512i temporalLimit =
        _mm512_set1_epi16(static_cast<int16_t>(temporal < 65535 ? temporal : 65535));
    const __m512i outOfRange = _mm512_set1_epi32(INT32_MIN);
    alignas(64) int16_t lowHalves[32], lineBefore[32];
    for (int32_t j = 0; j < 32; ++j) {
        // Word 2j of the two truncations side by side: the low halves of both, in lane order.
        lowHalves[j] = static_cast<int16_t>(2 * j);
        // Lane j-1 of the same half (lane 0 takes lane 15).
        lineBefore[j] = static_cast<int16_t>(j % 16 == 0 ? j + 15 : j - 1);
    }
    const __m512i lowHalvesIndex = _mm512_load_si512(lowHalves);
    const __m512i beforeIndex = _mm512_load_si512(lineBefore);
    int32_t l = 0;
    for (; l < to; l += 16) {
        const int32_t i = firstLine + l;
        const bool imageStarts = i == 0, imageEnds = i + 15 == lineCount - 1;
        __m512i kept = _mm512_setzero_si512(), taken = _mm512_setzero_si512();
        alignas(64) int16_t fresh[kPairs][32];
        const PairsBatch batch{filtered + l / 16 * batchStride,
                               current + i,
                               previous + i,
                               next + i,
                               positions.current,
                               positions.previous,
                               positions.next,
                               batchStride,
                               positionsAfter};
        const __m512i lowest =
            imageStarts || imageEnds
                ? ComparePairs<true>(batch, imageStarts, imageEnds, spatialLimit, temporalLimit,
                                     lowHalvesIndex, beforeIndex, fresh, kept, taken)
                : ComparePairs<false>(batch, false, false, spatialLimit, temporalLimit,
                                      lowHalvesIndex, beforeIndex, fresh, kept, taken);
        if (_mm512_cmpeq_epi32_mask(lowest, outOfRange) != 0) break;
        // As 16-bit words, the low halves of kept and taken hold the sixteen positions in order.
        const __m512i settled =
            SettleDecisionsOfSixteen(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(kept)),
                                     _mm512_cvtepu16_epi32(_mm512_castsi512_si256(taken)));
        alignas(64) uint32_t takeBits[kPairs];
        _mm256_store_si256(reinterpret_cast<__m256i*>(takeBits), _mm512_cvtepi32_epi16(settled));
        int16_t* at = current + i;
        for (int32_t p = 0; p < kPairs; ++p, at += 2 * positions.current) {
            const __mmask32 take = takeBits[p];
            if (take == 0) continue;
            const __m512i freshHere = _mm512_load_si512(fresh[p]);
            // The high half's lanes to the second position's row, addressed 16 lanes early.
            _mm256_mask_storeu_epi16(at, static_cast<__mmask16>(take),
                                     _mm512_castsi512_si256(freshHere));
            _mm512_mask_storeu_epi16(at + positions.current - 16, take & 0xFFFF0000u, freshHere);
        }
    }
    return l;
}

// Planes with a full group of positions settle their whole batches a batch at a time; the lines
// of a last partial batch, and everything from a sample beyond the 32-bit range on, go word by
// word.
template <ptrdiff_t kStep>
void WriteBackAcrossBlocks(int16_t* current, const int16_t* previous, const int16_t* next,
                           const AcrossPositions& positions, const float* filtered,
                           ptrdiff_t batchStride, int32_t firstLine, int32_t lastLine,
                           int32_t lineCount, int32_t spatial, int32_t temporal,
                           int32_t positionsAfter) {
    const int32_t count = lastLine - firstLine + 1;
    int32_t from = 0;
    const int32_t settleTo = count / 16 * 16;
    // (Thresholds below 0, which every difference exceeds, never come from the settings.)
    if (kStep == 1 && positions.count == kMostPositions && settleTo > 0 && spatial >= 0 &&
        temporal >= 0) {
        from = WriteBackAcrossSettled(current, previous, next, positions, filtered, batchStride,
                                      firstLine, lineCount, spatial, temporal, settleTo,
                                      positionsAfter);
        if (from == count) return;
    }
    // The line before line `from` is final, and read as it stands.
    AcrossState state;
    for (__m512i& fresh : state.freshBefore) fresh = _mm512_setzero_si512();
    state.lineBeforeTook = 0;
    state.finished = 0;
    WriteBackAcrossWords<kStep>(current, previous, next, positions, filtered, batchStride,
                                firstLine, lastLine, lineCount, spatial, temporal, from, count,
                                state);
}

// A call's positions 16 at a time.
template <ptrdiff_t kStep>
void WriteBackAcrossGroups(int16_t* current, const int16_t* previous, const int16_t* next,
                           const AcrossPositions& positions, const float* filtered,
                           ptrdiff_t batchStride, int32_t firstLine, int32_t lastLine,
                           int32_t lineCount, int32_t spatial, int32_t temporal) {
    for (int32_t k = 0; k < positions.count; k += kMostPositions) {
        const int32_t left = positions.count - k;
        const AcrossPositions group{left < kMostPositions ? left : kMostPositions,
                                    positions.current, positions.previous, positions.next};
        const int32_t after = left - group.count;
        WriteBackAcrossBlocks<kStep>(
            current + k * positions.current, previous + k * positions.previous,
            next + k * positions.next, group, filtered + 16 * k, batchStride, firstLine, lastLine,
            lineCount, spatial, temporal, after < kMostPositions ? after : kMostPositions);
    }
}

}  // namespace

constexpr int32_t kRowsPrefetch = 64;  // samples ahead

namespace {

// Lanes where |v - other| > limit, 32 pixels of 16 bits at once, for a limit in 0..65534: the
// larger minus the smaller of two 16-bit values, taken unsigned, is their exact distance.
inline __mmask32 DiffersWide(__m512i v, __m512i other, __m512i limit) {
    const __m512i distance =
        _mm512_sub_epi16(_mm512_max_epi16(v, other), _mm512_min_epi16(v, other));
    return _mm512_cmpgt_epu16_mask(distance, limit);
}

// The sixteen samples `block` holds of every lane, truncated and packed, when every real lane's
// truncation fits (beyond the 32-bit range, or NaN, or -2^31 itself, the truncation gives
// INT32_MIN); false otherwise. Half h of rows[m] then holds the sixteen new luma values of lane
// m + 8h.
inline bool TruncatedRows(const float* block, __mmask16 realLanes, __m512i rows[8]) {
    __m512i truncated[16];
    __m512i least = _mm512_set1_epi32(INT32_MAX);
    for (int32_t s = 0; s < 16; ++s) {
        truncated[s] = _mm512_cvttps_epi32(_mm512_loadu_ps(block + s * 16));
        least = _mm512_min_epi32(least, truncated[s]);
    }
    if (_mm512_mask_cmpeq_epi32_mask(realLanes, least, _mm512_set1_epi32(INT32_MIN)) != 0) {
        return false;
    }
    // The low 16 bits of samples 2q and 2q+1 of every lane in one 32-bit lane, then an 8 x 8
    // transpose of these pairs in each half.
    __m512i pairs[8];
    for (int32_t q = 0; q < 8; ++q) {
        pairs[q] = _mm512_ternarylogic_epi32(_mm512_slli_epi32(truncated[2 * q + 1], 16),
                                             truncated[2 * q], _mm512_set1_epi32(0xFFFF),
                                             0xF8);  // first | (second & third)
    }
    TransposeHalves8x8(pairs, rows);
    return true;
}

}  // namespace

void WriteBackRowsAvx512(const WriteBackLines* lines, int32_t lineCount, int32_t first,
                         int32_t last, const float* batch, int32_t spatial, int32_t temporal) {
    const __m512i spatialLimit = _mm512_set1_epi32(spatial);
    const __m512i temporalLimit = _mm512_set1_epi32(temporal);
    const auto realLanes = static_cast<__mmask16>((1u << lineCount) - 1);
    // One lane's filtered sample as luma, for the pixel-by-pixel rule.
    auto pixelByPixel = [&](int32_t l, int32_t from, int32_t to) {
        const WriteBackLines& line = lines[l];
        for (int32_t j = from; j < to; ++j) {
            if (TakesFiltered(line.line[j], line.previous[j], line.next[j], line.before[j],
                              line.after[j], spatial, temporal)) {
                line.line[j] = LumaFromSample(batch[j * 16 + l]);
            }
        }
    };
    int32_t j = first;
    // Thirty-two pixels of a line at a time on 16-bit lanes, where both limits leave the
    // distances of 16-bit luma (0..65535) on both sides of them.
    if (spatial >= 0 && spatial < 65535 && temporal >= 0 && temporal < 65535) {
        const __m512i spatialWide = _mm512_set1_epi16(static_cast<int16_t>(spatial));
        const __m512i temporalWide = _mm512_set1_epi16(static_cast<int16_t>(temporal));
        for (; j + 32 <= last + 1; j += 32) {
            // First where each line differs from both neighbouring frames: only such pixels
            // can take, and in most blocks there are none.
            __mmask32 differsInTime[16];
            uint32_t linesThatMay = 0;  // bit l: line l differs from both somewhere
            for (int32_t l = 0; l < lineCount; ++l) {
                const WriteBackLines& line = lines[l];
                // The rows of the neighbouring frames are read here first, sixteen of each side
                // by side: more at once than the processor follows on its own.
                _mm_prefetch(reinterpret_cast<const char*>(line.previous + j + kRowsPrefetch),
                             _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(line.next + j + kRowsPrefetch),
                             _MM_HINT_T0);
                const __m512i v = _mm512_loadu_si512(line.line + j);
                differsInTime[l] =
                    DiffersWide(v, _mm512_loadu_si512(line.previous + j), temporalWide) &
                    DiffersWide(v, _mm512_loadu_si512(line.next + j), temporalWide);
                linesThatMay |= uint32_t{differsInTime[l] != 0} << l;
            }
            // The new luma of pixels j.. and j + 16.., worked out when a line first takes.
            __m512i low[8], high[8];
            bool truncated = false;
            // The line last decided, as it now stands: a line next to it reads it from here
            // rather than from the stores just made, which it would wait for.
            const int16_t* decided = nullptr;
            __m512i written = _mm512_setzero_si512();
            for (uint32_t left = linesThatMay; left != 0; left &= left - 1) {
                const int32_t l = __builtin_ctz(left);
                const WriteBackLines& line = lines[l];
                const __m512i v = _mm512_loadu_si512(line.line + j);
                const __m512i before =
                    line.before == decided ? written : _mm512_loadu_si512(line.before + j);
                const __m512i after =
                    line.after == decided ? written : _mm512_loadu_si512(line.after + j);
                const __mmask32 take = differsInTime[l] & (DiffersWide(v, before, spatialWide) |
                                                           DiffersWide(v, after, spatialWide));
                decided = line.line;
                written = v;
                if (take == 0) continue;
                if (!truncated) {
                    if (!TruncatedRows(batch + j * 16, realLanes, low) ||
                        !TruncatedRows(batch + (j + 16) * 16, realLanes, high)) {
                        // The lines before this one took nothing, as they would pixel by pixel.
                        for (int32_t k = l; k < lineCount; ++k) pixelByPixel(k, j, j + 32);
                        break;
                    }
                    truncated = true;
                }
                const __m512i fresh =
                    l < 8 ? _mm512_inserti64x4(low[l], _mm512_castsi512_si256(high[l]), 1)
                          : _mm512_shuffle_i64x2(low[l - 8], high[l - 8], 0xEE);
                _mm512_mask_storeu_epi16(line.line + j, take, fresh);
                written = _mm512_mask_mov_epi16(v, take, fresh);
            }
        }
    }
    // The rest in blocks of sixteen on 32-bit lanes (all of it where a limit is beyond the 16-bit
    // distances), then pixel by pixel.
    for (; j + 16 <= last + 1; j += 16) {
        __m512i rows[8];
        if (!TruncatedRows(batch + j * 16, realLanes, rows)) {
            for (int32_t l = 0; l < lineCount; ++l) pixelByPixel(l, j, j + 16);
            continue;
        }
        for (int32_t l = 0; l < lineCount; ++l) {
            const WriteBackLines& line = lines[l];
            _mm_prefetch(reinterpret_cast<const char*>(line.previous + j + kRowsPrefetch),
                         _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(line.next + j + kRowsPrefetch), _MM_HINT_T0);
            const __m512i v = WidenLuma(line.line + j);
            const __mmask16 take = Differs(v, WidenLuma(line.previous + j), temporalLimit) &
                                   Differs(v, WidenLuma(line.next + j), temporalLimit) &
                                   (Differs(v, WidenLuma(line.before + j), spatialLimit) |
                                    Differs(v, WidenLuma(line.after + j), spatialLimit));
            if (take == 0) continue;
            const __m512i row = rows[l % 8];
            const __m256i fresh =
                l < 8 ? _mm512_castsi512_si256(row) : _mm512_extracti64x4_epi64(row, 1);
            _mm512_mask_cvtepi32_storeu_epi16(line.line + j, take, _mm512_cvtepi16_epi32(fresh));
        }
    }
    for (int32_t l = 0; l < lineCount; ++l) pixelByPixel(l, j, last + 1);
}

void WriteBackAlongAvx512(const WriteBackLines& lines, ptrdiff_t pixelStep, int32_t first,
                          int32_t last, const float* filtered, int32_t spatial, int32_t temporal) {
    if (pixelStep == 1) {
        WriteBackAlongBlocks<1>(lines, first, last, filtered, spatial, temporal);
    } else {
        WriteBackAlongBlocks<3>(lines, first, last, filtered, spatial, temporal);
    }
}

void WriteBackAcrossAvx512(int16_t* current, const int16_t* previous, const int16_t* next,
                           ptrdiff_t pixelStep, const AcrossPositions& positions,
                           const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                           int32_t lastLine, int32_t lineCount, int32_t spatial, int32_t temporal) {
    if (pixelStep == 1) {
        WriteBackAcrossGroups<1>(current, previous, next, positions, filtered, batchStride,
                                 firstLine, lastLine, lineCount, spatial, temporal);
    } else {
        WriteBackAcrossGroups<3>(current, previous, next, positions, filtered, batchStride,
                                 firstLine, lastLine, lineCount, spatial, temporal);
    }
}

}  // namespace venthra

#endif
