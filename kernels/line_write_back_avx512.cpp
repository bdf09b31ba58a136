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

// One position's state between its 64-line words.
struct PositionState {
    __m512i freshBefore;  // lane 15: the new value of the line before the word
    bool lineBeforeTook;  // whether that line took it
    bool finished;        // the rest of the position went line by line
};

// Lines are taken 64 at a time (four batches). Every line's decision is worked out for both
// cases of the line before it; the 64 decisions then settle in line order from the decision of
// the line before them, and the lines that take are written. The next 64 lines' vectors read
// the last of these as written: the case their first decision is settled on (the one that line
// really made) then sees exactly the value it assumed. A sample beyond the 32-bit range sends
// the rest of the position through the line-by-line form (everything before it is final).
//
// Up to 16 positions go word by word side by side: a batch's samples of neighbouring positions
// lie next to each other, so the batches are read a kilobyte at a time instead of one cache
// line from each of dozens of places, and the positions' decisions are independent work for
// the processor to overlap.
template <ptrdiff_t kStep>
void WriteBackAcrossBlocks(int16_t* current, const int16_t* previous, const int16_t* next,
                           const AcrossPositions& positions, const float* filtered,
                           ptrdiff_t batchStride, int32_t firstLine, int32_t lastLine,
                           int32_t lineCount, int32_t spatial, int32_t temporal) {
    const int32_t count = lastLine - firstLine + 1;
    const int32_t positionCount = positions.count;
    const __m512i spatialLimit = _mm512_set1_epi32(spatial);
    const __m512i temporalLimit = _mm512_set1_epi32(temporal);
    PositionState state[kMostPositions];
    for (int32_t k = 0; k < positionCount; ++k) {
        // The line before the first is not written here.
        state[k] = PositionState{_mm512_setzero_si512(), false, false};
    }
    for (int32_t word = 0; word < count; word += 64) {
        const int32_t batches = count - word < 64 ? (count - word + 15) / 16 : 4;
        for (int32_t k = 0; k < positionCount; ++k) {
            PositionState& position = state[k];
            if (position.finished) continue;
            int16_t* const currentAt = current + k * positions.current;
            const int16_t* const previousOf = previous + k * positions.previous;
            const int16_t* const nextOf = next + k * positions.next;
            const float* const filteredAt = filtered + 16 * k;
            uint64_t kept = 0, taken = 0;  // bit b is line firstLine + word + b
            __m512 samples[4];
            __m512i lumaNow[4];
            __m512i freshBefore = position.freshBefore;
            bool outOfRange = false;
            for (int32_t n = 0; n < batches; ++n) {
                const int32_t l = word + 16 * n;
                const int32_t i = firstLine + l;
                const int32_t lines = count - l < 16 ? count - l : 16;
                const __mmask16 real = static_cast<__mmask16>((1u << lines) - 1);
                samples[n] = _mm512_loadu_ps(filteredAt + l / 16 * batchStride);
                if ((Unconvertible(samples[n]) & real) != 0) {
                    outOfRange = true;
                    break;
                }
                const __m512i fresh = FreshLuma(samples[n]);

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
                lumaNow[n] = v;
                __m512i beforeKept = LoadLuma<kStep>(around);
                // Lane 0 from the batch before, lanes 1..15 from lanes 0..14 of this one.
                __m512i beforeTaken = _mm512_alignr_epi32(fresh, freshBefore, 15);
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
                kept |= ifKept << (16 * n);
                taken |= ifTaken << (16 * n);
                freshBefore = fresh;
            }
            if (outOfRange) {
                WriteBackAcrossLineByLine(currentAt, previousOf, nextOf, kStep,
                                          filteredAt + word / 16 * batchStride, batchStride, 16,
                                          firstLine + word, lastLine, lineCount, spatial,
                                          temporal);
                position.finished = true;
                continue;
            }
            const uint64_t take = SettleDecisions(kept, taken, position.lineBeforeTook);
            position.lineBeforeTook = (take >> 63) & 1;
            position.freshBefore = freshBefore;
            for (int32_t n = 0; n < batches; ++n) {
                const auto sixteen = static_cast<__mmask16>(take >> (16 * n));
                if (sixteen != 0) {
                    const int32_t left = count - word - 16 * n;
                    StoreTaken<kStep>(currentAt + (firstLine + word + 16 * n) * kStep, sixteen,
                                      samples[n], lumaNow[n], left < 16 ? left : 16);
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
