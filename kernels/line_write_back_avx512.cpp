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

// How many sample positions ahead the across write-back asks for its batches' samples.
constexpr int32_t kPrefetchPositions = 4;

// Lines are taken 64 at a time (four batches). Every line's decision is worked out for both
// cases of the line before it; the 64 decisions then settle in line order from the decision of
// the line before them, and the lines that take are written. The next 64 lines' vectors read
// the last of these as written: the case their first decision is settled on (the one that line
// really made) then sees exactly the value it assumed. A sample beyond the 32-bit range sends
// the rest of the position through the line-by-line form (everything before it is final).
template <ptrdiff_t kStep>
void WriteBackAcrossBlocks(int16_t* current, const int16_t* previous, const int16_t* next,
                           const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                           int32_t lastLine, int32_t lineCount, int32_t spatial, int32_t temporal) {
    const int32_t count = lastLine - firstLine + 1;
    const __m512i spatialLimit = _mm512_set1_epi32(spatial);
    const __m512i temporalLimit = _mm512_set1_epi32(temporal);
    __m512i freshBefore = _mm512_setzero_si512();  // lane 15: the line before the batch
    bool lineBeforeTook = false;                   // the line before the first is not written here
    for (int32_t word = 0; word < count; word += 64) {
        uint64_t kept = 0, taken = 0;  // bit b is line firstLine + word + b
        __m512 samples[4];
        __m512i lumaNow[4];
        const int32_t batches = count - word < 64 ? (count - word + 15) / 16 : 4;
        for (int32_t n = 0; n < batches; ++n) {
            const int32_t l = word + 16 * n;
            const int32_t i = firstLine + l;
            const int32_t lines = count - l < 16 ? count - l : 16;
            const __mmask16 real = static_cast<__mmask16>((1u << lines) - 1);
            const float* batch = filtered + l / 16 * batchStride;
            samples[n] = _mm512_loadu_ps(batch);
            // The positions are written one after another, each batch a cache line further
            // on: dozens of streams, more than the processor follows by itself.
            _mm_prefetch(reinterpret_cast<const char*>(batch + 16 * kPrefetchPositions),
                         _MM_HINT_T0);
            if ((Unconvertible(samples[n]) & real) != 0) {
                WriteBackAcrossLineByLine(current, previous, next, kStep,
                                          filtered + word / 16 * batchStride, batchStride, 16,
                                          firstLine + word, lastLine, lineCount, spatial, temporal);
                return;
            }
            const __m512i fresh = FreshLuma(samples[n]);

            // Lines i-1 .. i+16 of the image, and i .. i+15 of the neighbouring frames; at the
            // image's edges through copies (lines outside it read as 0 and decide nothing).
            const int16_t* around = current + (i - 1) * kStep;
            const int16_t* previousAt = previous + i * kStep;
            const int16_t* nextAt = next + i * kStep;
            int16_t aroundCopy[18 * kStep], previousCopy[16 * kStep], nextCopy[16 * kStep];
            if (i < 1 || i + 17 > lineCount) {
                std::memset(aroundCopy, 0, sizeof aroundCopy);
                std::memset(previousCopy, 0, sizeof previousCopy);
                std::memset(nextCopy, 0, sizeof nextCopy);
                for (int32_t k = 0; k < 18; ++k) {
                    const int32_t line = i - 1 + k;
                    if (line >= 0 && line < lineCount) {
                        aroundCopy[k * kStep] = current[line * kStep];
                    }
                }
                for (int32_t k = 0; k < 16 && i + k < lineCount; ++k) {
                    previousCopy[k * kStep] = previous[(i + k) * kStep];
                    nextCopy[k * kStep] = next[(i + k) * kStep];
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
                const __m512i lineOne = _mm512_set1_epi32(current[kStep]);
                beforeKept = _mm512_mask_mov_epi32(beforeKept, 1, lineOne);
                beforeTaken = _mm512_mask_mov_epi32(beforeTaken, 1, lineOne);
            }
            __mmask16 afterDiffers = Differs(v, LoadLuma<kStep>(around + 2 * kStep), spatialLimit);
            // Both neighbours of the image's last line are the line before it.
            const int32_t lastOfImage = lineCount - 1 - i;
            if (lastOfImage < 16) afterDiffers &= static_cast<__mmask16>(~(1u << lastOfImage));
            const __mmask16 temporalBoth = real &
                                           Differs(v, LoadLuma<kStep>(previousAt), temporalLimit) &
                                           Differs(v, LoadLuma<kStep>(nextAt), temporalLimit);
            const uint64_t ifKept =
                temporalBoth & (afterDiffers | Differs(v, beforeKept, spatialLimit));
            const uint64_t ifTaken =
                temporalBoth & (afterDiffers | Differs(v, beforeTaken, spatialLimit));
            kept |= ifKept << (16 * n);
            taken |= ifTaken << (16 * n);
            freshBefore = fresh;
        }
        const uint64_t take = SettleDecisions(kept, taken, lineBeforeTook);
        lineBeforeTook = (take >> 63) & 1;
        for (int32_t n = 0; n < batches; ++n) {
            const auto sixteen = static_cast<__mmask16>(take >> (16 * n));
            if (sixteen != 0) {
                const int32_t left = count - word - 16 * n;
                StoreTaken<kStep>(current + (firstLine + word + 16 * n) * kStep, sixteen,
                                  samples[n], lumaNow[n], left < 16 ? left : 16);
            }
        }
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
                           ptrdiff_t pixelStep, const float* filtered, ptrdiff_t batchStride,
                           int32_t firstLine, int32_t lastLine, int32_t lineCount, int32_t spatial,
                           int32_t temporal) {
    if (pixelStep == 1) {
        WriteBackAcrossBlocks<1>(current, previous, next, filtered, batchStride, firstLine,
                                 lastLine, lineCount, spatial, temporal);
    } else {
        WriteBackAcrossBlocks<3>(current, previous, next, filtered, batchStride, firstLine,
                                 lastLine, lineCount, spatial, temporal);
    }
}

}  // namespace venthra

#endif
