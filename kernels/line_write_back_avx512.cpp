// The write-back sixteen pixels at a time, in AVX-512 (the F subset only; mask registers carry
// the decisions). Compiled with -mavx512f, only this file.
#include "kernels/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

// GCC 12's AVX-512 header makes its "undefined" vectors by initialising a variable with itself,
// which its own uninitialised-use warnings then report at every inlined conversion and cast.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstring>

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

// Lines are taken 64 at a time (four batches). Every line's decision is worked out for both
// cases of the line before it; the 64 decisions then settle in line order from the decision of
// the line before them, and the lines that take are written. The next 64 lines' vectors read
// the last of these as written: the case their first decision is settled on (the one that line
// really made) then sees exactly the value it assumed. A sample beyond the 32-bit range sends
// the rest of the position through the line-by-line form (everything before it is final).
//
// Up to 16 positions go word by word side by side: a batch's samples of neighbouring positions
// lie next to each other, so the batches are read a kilobyte at a time instead of one cache
// line from each of dozens of places; the positions' words settle eight at a time.
template <ptrdiff_t kStep>
void WriteBackAcrossBlocks(int16_t* current, const int16_t* previous, const int16_t* next,
                           const AcrossPositions& positions, const float* filtered,
                           ptrdiff_t batchStride, int32_t firstLine, int32_t lastLine,
                           int32_t lineCount, int32_t spatial, int32_t temporal) {
    const int32_t count = lastLine - firstLine + 1;
    const int32_t positionCount = positions.count;
    const __m512i spatialLimit = _mm512_set1_epi32(spatial);
    const __m512i temporalLimit = _mm512_set1_epi32(temporal);
    // Per position: lane 15 the new value of the line before the word; whether that line took
    // it (the line before the first is not written here); whether the rest of the position
    // went line by line.
    __m512i freshBefore[kMostPositions];
    uint32_t lineBeforeTook = 0, finished = 0;  // bit k: position k
    for (int32_t k = 0; k < positionCount; ++k) freshBefore[k] = _mm512_setzero_si512();
    alignas(64) uint64_t kept[kMostPositions], taken[kMostPositions], take[kMostPositions];
    __m512 samples[kMostPositions][4];
    __m512i lumaNow[kMostPositions][4];
    for (int32_t word = 0; word < count; word += 64) {
        const int32_t batches = count - word < 64 ? (count - word + 15) / 16 : 4;
        for (int32_t k = 0; k < kMostPositions; ++k) kept[k] = taken[k] = 0;
        for (int32_t k = 0; k < positionCount; ++k) {
            if ((finished >> k) & 1) continue;
            const int16_t* const currentAt = current + k * positions.current;
            const int16_t* const previousOf = previous + k * positions.previous;
            const int16_t* const nextOf = next + k * positions.next;
            const float* const filteredAt = filtered + 16 * k;
            uint64_t keptHere = 0, takenHere = 0;  // bit b is line firstLine + word + b
            __m512i before = freshBefore[k];
            int32_t n = 0;
            for (; n < batches; ++n) {
                const int32_t l = word + 16 * n;
                const int32_t i = firstLine + l;
                const int32_t lines = count - l < 16 ? count - l : 16;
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
                int16_t aroundCopy[18 * kStep], previousCopy[16 * kStep], nextCopy[16 * kStep];
                if (i < 1 || i + 17 > lineCount) {
                    std::memset(aroundCopy, 0, sizeof aroundCopy);
                    std::memset(previousCopy, 0, sizeof previousCopy);
                    std::memset(nextCopy, 0, sizeof nextCopy);
                    for (int32_t m = 0; m < 18; ++m) {
                        const int32_t line = i - 1 + m;
                        if (line >= 0 && line < lineCount) {
                            aroundCopy[m * kStep] = currentAt[line * kStep];
                        }
                    }
                    for (int32_t m = 0; m < 16 && i + m < lineCount; ++m) {
                        previousCopy[m * kStep] = previousOf[(i + m) * kStep];
                        nextCopy[m * kStep] = nextOf[(i + m) * kStep];
                    }
                    around = aroundCopy;
                    previousAt = previousCopy;
                    nextAt = nextCopy;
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
                                          kStep, filteredAt + word / 16 * batchStride,
                                          batchStride, 16, firstLine + word, lastLine, lineCount,
                                          spatial, temporal);
                finished |= 1u << k;
                continue;
            }
            kept[k] = keptHere;
            taken[k] = takenHere;
            freshBefore[k] = before;
        }
        for (int32_t k = 0; k < positionCount; k += 8) {
            const __m512i settled = SettleDecisionsOfEight(
                _mm512_load_si512(kept + k), _mm512_load_si512(taken + k),
                static_cast<__mmask8>(lineBeforeTook >> k));
            _mm512_store_si512(take + k, settled);
            const __mmask8 lastTook = _mm512_cmplt_epi64_mask(settled, _mm512_setzero_si512());
            lineBeforeTook = (lineBeforeTook & ~(0xFFu << k)) | (uint32_t{lastTook} << k);
        }
        for (int32_t k = 0; k < positionCount; ++k) {
            if ((finished >> k) & 1) continue;
            int16_t* const currentAt = current + k * positions.current;
            for (int32_t n = 0; n < batches; ++n) {
                const auto sixteen = static_cast<__mmask16>(take[k] >> (16 * n));
                if (sixteen != 0) {
                    const int32_t left = count - word - 16 * n;
                    StoreTaken<kStep>(currentAt + (firstLine + word + 16 * n) * kStep, sixteen,
                                      samples[k][n], lumaNow[k][n], left < 16 ? left : 16);
                }
            }
        }
    }
}

template <ptrdiff_t kStep>
void WriteBackAcrossGroups(int16_t* current, const int16_t* previous, const int16_t* next,
                           const AcrossPositions& positions, const float* filtered,
                           ptrdiff_t batchStride, int32_t firstLine, int32_t lastLine,
                           int32_t lineCount, int32_t spatial, int32_t temporal) {
    for (int32_t k = 0; k < positions.count; k += kMostPositions) {
        const int32_t left = positions.count - k;
        const AcrossPositions group{left < kMostPositions ? left : kMostPositions,
                                    positions.current, positions.previous, positions.next};
        WriteBackAcrossBlocks<kStep>(current + k * positions.current,
                                     previous + k * positions.previous, next + k * positions.next,
                                     group, filtered + 16 * k, batchStride, firstLine, lastLine,
                                     lineCount, spatial, temporal);
    }
}

}  // namespace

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
