// The write-back sixteen or thirty-two pixels at a time, in AVX-512 (F, and BW for rows of
// 16-bit lanes; mask registers carry the decisions). Compiled with -mavx512f -mavx512bw, only
// this file.
#include "kernels/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

// GCC 12's AVX-512 header makes its "undefined" vectors by initialising a variable with itself,
// which its own uninitialised-use warnings then report at every inlined conversion and cast.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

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

// Rows r[0..15] become columns: lane k of r[c] after is lane c of r[k] before.
inline void Transpose16(__m512i r[16]) {
    __m512i t[16];
    for (int32_t k = 0; k < 16; k += 2) {
        t[k] = _mm512_unpacklo_epi32(r[k], r[k + 1]);
        t[k + 1] = _mm512_unpackhi_epi32(r[k], r[k + 1]);
    }
    for (int32_t k = 0; k < 16; k += 4) {
        r[k] = _mm512_unpacklo_epi64(t[k], t[k + 2]);
        r[k + 1] = _mm512_unpackhi_epi64(t[k], t[k + 2]);
        r[k + 2] = _mm512_unpacklo_epi64(t[k + 1], t[k + 3]);
        r[k + 3] = _mm512_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    // Now r[4q + m] holds, in 128-bit block b, elements m of rows 4q..4q+3, columns 4b..4b+3.
    for (int32_t k = 0; k < 4; ++k) {
        t[k] = _mm512_shuffle_i32x4(r[k], r[k + 4], 0x88);      // blocks 0, 2 of q = 0, 1
        t[k + 4] = _mm512_shuffle_i32x4(r[k], r[k + 4], 0xDD);  // blocks 1, 3
        t[k + 8] = _mm512_shuffle_i32x4(r[k + 8], r[k + 12], 0x88);
        t[k + 12] = _mm512_shuffle_i32x4(r[k + 8], r[k + 12], 0xDD);
    }
    for (int32_t k = 0; k < 4; ++k) {
        r[k] = _mm512_shuffle_i32x4(t[k], t[k + 8], 0x88);            // columns 0..3
        r[k + 8] = _mm512_shuffle_i32x4(t[k], t[k + 8], 0xDD);        // columns 8..11
        r[k + 4] = _mm512_shuffle_i32x4(t[k + 4], t[k + 12], 0x88);   // columns 4..7
        r[k + 12] = _mm512_shuffle_i32x4(t[k + 4], t[k + 12], 0xDD);  // columns 12..15
    }
}

// Sixteen positions of planes, lines from..to-1 of the run (whole batches), walked line by
// line with one position per lane: a line's decision at every position is a few vector
// operations on the line before it as just written. Everything that does not depend on that is
// worked out beforehand with one line per lane, as the other form does, and turned around by
// transposes. Returns where it stopped: at `to`, or at the first batch holding a sample beyond
// the 32-bit range (nothing of that batch written); `state` then says how the line before it
// went, for the other form to go on from.
constexpr int32_t kWalkPrefetch = 4;  // batches ahead

int32_t WriteBackAcrossWalk(int16_t* current, const int16_t* previous, const int16_t* next,
                            const AcrossPositions& positions, const float* filtered,
                            ptrdiff_t batchStride, int32_t firstLine, int32_t lineCount,
                            int32_t spatial, int32_t temporal, int32_t from, int32_t to,
                            int32_t positionsAfter, AcrossState& state) {
    const __m512i spatialLimit = _mm512_set1_epi32(spatial);
    const __m512i temporalLimit = _mm512_set1_epi32(temporal);
    const __m512i outOfRange = _mm512_set1_epi32(INT32_MIN);
    const __m512i lowHalf = _mm512_set1_epi32(0xFFFF);
    // The line before the first, at every position, as it stands (written already if at all).
    // The image's first line has none, and its decision reads none (see below).
    alignas(64) int32_t lineBefore[16];
    for (int32_t k = 0; k < 16; ++k) {
        lineBefore[k] =
            firstLine + from >= 1 ? current[k * positions.current + firstLine + from - 1] : 0;
    }
    __m512i written = _mm512_load_si512(lineBefore);
    __m512i freshOfLine = _mm512_setzero_si512();
    __mmask16 took = 0;
    int32_t l = from;
    for (; l < to; l += 16) {
        const int32_t i = firstLine + l;
        // Both neighbours of the image's first line are the line after it, not yet decided:
        // whether it takes is settled before the walk. Both of the last line's are the line
        // before it: it takes where it differs from that one, as the walk decides anyway.
        const bool imageStarts = i == 0, imageEnds = i + 15 == lineCount - 1;
        __m512i packed[16], truncated[16];
        // Per position, one bit per line: the lines that differ from both neighbouring frames
        // (they take if they also differ from a line beside them), and those of them that
        // differ from the line after too (they take whatever the line before holds).
        __mmask16 maybe[16], surely[16];
        __mmask16 unconvertible = 0;
        // Each position's lines by pointers stepped from one position to the next: worked
        // out from k, the three products per position outnumber the registers left for them.
        const float* samples = filtered + l / 16 * batchStride;
        const int16_t* row = current + i;
        const int16_t* previousRow = previous + i;
        const int16_t* nextRow = next + i;
        const ptrdiff_t previousAhead = 16 * positions.previous, nextAhead = 16 * positions.next;
        for (int32_t k = 0; k < 16; ++k, samples += 16, row += positions.current,
                     previousRow += positions.previous, nextRow += positions.next) {
            truncated[k] = _mm512_cvttps_epi32(_mm512_loadu_ps(samples));
            // The batch after next: each batch is a jump the processor does not foresee.
            _mm_prefetch(reinterpret_cast<const char*>(samples + kWalkPrefetch * batchStride),
                         _MM_HINT_T0);
            // Beyond the 32-bit range (or NaN, or -2^31 itself) the truncation gives INT32_MIN.
            unconvertible |= _mm512_cmpeq_epi32_mask(truncated[k], outOfRange);
            // The same lines of the neighbouring frames at the next group of positions: nothing
            // has read them yet in this pass, and each is a row of its own far from the last.
            if (k < positionsAfter) {
                _mm_prefetch(reinterpret_cast<const char*>(previousRow + previousAhead),
                             _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(nextRow + nextAhead), _MM_HINT_T0);
            }
            const __m512i v = WidenLuma(row);
            maybe[k] = Differs(v, WidenLuma(previousRow), temporalLimit) &
                       Differs(v, WidenLuma(nextRow), temporalLimit);
            if (imageEnds) {
                // Nothing after the last line is read (lane 15 of `after` is unused).
                const __m512i after = _mm512_alignr_epi32(v, v, 1);
                surely[k] = maybe[k] & Differs(v, after, spatialLimit) & 0x7FFF;
            } else {
                surely[k] = maybe[k] & Differs(v, WidenLuma(row + 1), spatialLimit);
            }
            if (imageStarts) maybe[k] = static_cast<__mmask16>((maybe[k] & ~1u) | (surely[k] & 1u));
            // In the low half the luma the line holds if it does not take, in the high half the
            // luma it holds if it does. A line that cannot take has its own luma in both, one
            // that surely takes its new luma in both: what the walk below leaves in the line
            // before is then right whatever its comparison with the line before says.
            const __m512i ifKept = _mm512_mask_mov_epi32(v, surely[k], truncated[k]);
            const __m512i ifTaken = _mm512_mask_mov_epi32(v, maybe[k], truncated[k]);
            packed[k] = _mm512_ternarylogic_epi32(_mm512_slli_epi32(ifTaken, 16), ifKept, lowHalf,
                                                  0xF8);  // first | (second & third)
        }
        if (unconvertible != 0) break;
        Transpose16(packed);
        __m512i differs = _mm512_setzero_si512();  // bit c of lane k: line c of position k
                                                   // differs from the line before it
        for (int32_t c = 0; c < 16; ++c) {
            const __m512i ifKept = _mm512_srai_epi32(_mm512_slli_epi32(packed[c], 16), 16);
            const __m512i ifTaken = _mm512_srai_epi32(packed[c], 16);
            const __mmask16 take = Differs(ifKept, written, spatialLimit);
            written = _mm512_mask_mov_epi32(ifKept, take, ifTaken);
            differs = _mm512_mask_or_epi32(differs, take, differs, _mm512_set1_epi32(1 << c));
            freshOfLine = ifTaken;
        }
        alignas(64) int32_t differBits[16];
        _mm512_store_si512(differBits, differs);
        took = 0;
        for (int32_t k = 0; k < 16; ++k) {
            const auto take = static_cast<__mmask16>(
                surely[k] | (maybe[k] & static_cast<__mmask16>(differBits[k])));
            took = static_cast<__mmask16>(took | ((take >> 15) << k));
            if (take != 0) {
                _mm512_mask_cvtepi32_storeu_epi16(current + k * positions.current + i, take,
                                                  truncated[k]);
            }
        }
    }
    if (l > from) {
        // A line that cannot take holds its own luma as its new one here; the next form only
        // reads the new luma of a line before that took.
        alignas(64) int32_t fresh[16];
        _mm512_store_si512(fresh, freshOfLine);
        for (int32_t k = 0; k < 16; ++k) state.freshBefore[k] = _mm512_set1_epi32(fresh[k]);
        state.lineBeforeTook = took;
    }
    return l;
}

// Planes with a full group of positions walk their whole batches a batch at a time; the lines
// of a last partial batch, and everything from a sample beyond the 32-bit range on, go word by
// word.
template <ptrdiff_t kStep>
void WriteBackAcrossBlocks(int16_t* current, const int16_t* previous, const int16_t* next,
                           const AcrossPositions& positions, const float* filtered,
                           ptrdiff_t batchStride, int32_t firstLine, int32_t lastLine,
                           int32_t lineCount, int32_t spatial, int32_t temporal,
                           int32_t positionsAfter) {
    const int32_t count = lastLine - firstLine + 1;
    AcrossState state;
    for (int32_t k = 0; k < kMostPositions; ++k) state.freshBefore[k] = _mm512_setzero_si512();
    state.lineBeforeTook = 0;  // the line before the first is not written here
    state.finished = 0;
    int32_t from = 0;
    if (kStep == 1 && positions.count == kMostPositions) {
        // The whole batches are walked.
        const int32_t walkTo = count / 16 * 16;
        if (walkTo > 0) {
            from = WriteBackAcrossWalk(current, previous, next, positions, filtered, batchStride,
                                       firstLine, lineCount, spatial, temporal, 0, walkTo,
                                       positionsAfter, state);
        }
    }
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
    __m512i pairs[8], t[8], u[8];
    for (int32_t q = 0; q < 8; ++q) {
        pairs[q] = _mm512_ternarylogic_epi32(_mm512_slli_epi32(truncated[2 * q + 1], 16),
                                             truncated[2 * q], _mm512_set1_epi32(0xFFFF),
                                             0xF8);  // first | (second & third)
    }
    for (int32_t q = 0; q < 4; ++q) {
        t[2 * q] = _mm512_unpacklo_epi32(pairs[2 * q], pairs[2 * q + 1]);
        t[2 * q + 1] = _mm512_unpackhi_epi32(pairs[2 * q], pairs[2 * q + 1]);
    }
    for (int32_t g = 0; g < 2; ++g) {
        u[4 * g] = _mm512_unpacklo_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 1] = _mm512_unpackhi_epi64(t[4 * g], t[4 * g + 2]);
        u[4 * g + 2] = _mm512_unpacklo_epi64(t[4 * g + 1], t[4 * g + 3]);
        u[4 * g + 3] = _mm512_unpackhi_epi64(t[4 * g + 1], t[4 * g + 3]);
    }
    const __m512i firstFour = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i lastFour = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int32_t c = 0; c < 4; ++c) {
        rows[c] = _mm512_permutex2var_epi64(u[c], firstFour, u[4 + c]);
        rows[c + 4] = _mm512_permutex2var_epi64(u[c], lastFour, u[4 + c]);
    }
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
