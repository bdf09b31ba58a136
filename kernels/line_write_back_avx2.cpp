// The write-back eight pixels at a time. Compiled with -mavx2 (only this file).
#include "kernels/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include "kernels/line_write_back_rules.h"
#include "kernels/luma_sample.h"

namespace venthra {
namespace {

inline __m256i Widen(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight pixels kStep elements apart from p, as 32-bit lanes. With a step of 3 only p[0 .. 21]
// is read (nothing past the last pixel).
template <ptrdiff_t kStep>
inline __m256i LoadLuma(const int16_t* p) {
    if constexpr (kStep == 1) {
        return Widen(p);
    } else {
        static_assert(kStep == 3, "pixels 1 or 3 elements apart");
        // As 32-bit words, p[0..15] and p[6..21]: pixel k is the low half of word 3k/2 when k
        // is even, the high half of word (3k-1)/2 when k is odd.
        const __m256i first =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                        _mm256_setr_epi32(0, 1, 3, 4, 6, 7, 0, 0));
        const __m256i second =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 6)),
                                        _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 6, 7));
        const __m256i words = _mm256_blend_epi32(first, second, 0xC0);
        return _mm256_srai_epi32(
            _mm256_sllv_epi32(words, _mm256_setr_epi32(16, 0, 16, 0, 16, 0, 16, 0)), 16);
    }
}

// Lanes where |v - other| > limit; luma differences need 17 bits, so the lanes are 32-bit.
inline __m256i Differs(__m256i v, __m256i other, __m256i limit) {
    return _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(v, other)), limit);
}

inline uint32_t Bits(__m256i mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// Lanes whose sample the 32-bit truncation cannot take: below 2^31 in magnitude it has the low
// 16 bits of the 64-bit one that LumaFromSample takes; anything larger, or NaN, does not.
inline uint32_t Unconvertible(__m256 sample) {
    const __m256 magnitude =
        _mm256_and_ps(sample, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    return static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(2147483648.0f), _CMP_NLT_UQ)));
}

// The luma each lane's sample becomes (within the 32-bit range): the low 16 bits of its
// truncation, sign-extended.
inline __m256i FreshLuma(__m256 sample) {
    return _mm256_srai_epi32(_mm256_slli_epi32(_mm256_cvttps_epi32(sample), 16), 16);
}

// The taking lanes' (bit k of `take` for lane k) new luma go to their pixels; no other element
// is written.
template <ptrdiff_t kStep>
inline void StoreTaken(int16_t* at, uint32_t take, __m256i takeMask, __m256i luma) {
    if constexpr (kStep == 1) {
        const __m256i final = _mm256_blendv_epi8(Widen(at), luma, takeMask);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(at),
            _mm_packs_epi32(_mm256_castsi256_si128(final), _mm256_extracti128_si256(final, 1)));
    } else {
        alignas(32) int32_t values[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(values), luma);
        for (uint32_t bits = take; bits != 0; bits &= bits - 1) {
            const int32_t k = __builtin_ctz(bits);
            at[k * kStep] = static_cast<int16_t>(values[k]);
        }
    }
}

template <ptrdiff_t kStep>
void WriteBackAlongBlocks(const WriteBackLines& l, int32_t first, int32_t last,
                          const float* filtered, int32_t spatial, int32_t temporal) {
    const __m256i spatialLimit = _mm256_set1_epi32(spatial);
    const __m256i temporalLimit = _mm256_set1_epi32(temporal);
    int32_t j = first;
    for (; j + 8 <= last + 1; j += 8) {
        const __m256 sample = _mm256_loadu_ps(filtered + j);
        if (Unconvertible(sample) != 0) {
            for (int32_t k = j; k < j + 8; ++k) {
                WriteBackPixel(l, kStep, k, filtered, spatial, temporal);
            }
            continue;
        }
        const ptrdiff_t at = j * kStep;
        const __m256i v = LoadLuma<kStep>(l.line + at);
        __m256i take = _mm256_and_si256(Differs(v, LoadLuma<kStep>(l.previous + at), temporalLimit),
                                        Differs(v, LoadLuma<kStep>(l.next + at), temporalLimit));
        take = _mm256_and_si256(
            take, _mm256_or_si256(Differs(v, LoadLuma<kStep>(l.before + at), spatialLimit),
                                  Differs(v, LoadLuma<kStep>(l.after + at), spatialLimit)));
        StoreTaken<kStep>(l.line + at, Bits(take), take, FreshLuma(sample));
    }
    for (; j <= last; ++j) WriteBackPixel(l, kStep, j, filtered, spatial, temporal);
}

// The filtered samples of lines l .. l+7 (l a multiple of 8) from batches of kBatchLanes; lanes
// past `lines` may hold anything.
template <int32_t kBatchLanes>
inline __m256 FilteredBlock(const float* filtered, ptrdiff_t batchStride, int32_t l,
                            int32_t lines) {
    if constexpr (kBatchLanes == 8) {
        return _mm256_loadu_ps(filtered + l / 8 * batchStride);
    } else {
        static_assert(kBatchLanes == 4, "batches of 4 or 8 lanes");
        const float* batch = filtered + l / 4 * batchStride;
        const __m128 high = lines > 4 ? _mm_loadu_ps(batch + batchStride) : _mm_setzero_ps();
        return _mm256_set_m128(high, _mm_loadu_ps(batch));
    }
}

// How many sample positions ahead the across write-back asks for its batches' samples.
constexpr int32_t kPrefetchPositions = 8;

// Lines are taken 64 at a time (eight blocks of eight). Every line's decision is worked out
// for both cases of the line before it; the 64 decisions then settle in line order from the
// decision of the line before them, and the lines that take are written. The next 64 lines'
// vectors read the last of these as written: the case their first decision is settled on (the
// one that line really made) then sees exactly the value it assumed. A sample beyond the 32-bit
// range sends the rest of the position through the line-by-line form (everything before it is
// final).
template <int32_t kBatchLanes, ptrdiff_t kStep>
void WriteBackAcrossBlocks(int16_t* current, const int16_t* previous, const int16_t* next,
                           const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                           int32_t lastLine, int32_t lineCount, int32_t spatial, int32_t temporal) {
    const int32_t count = lastLine - firstLine + 1;
    const __m256i spatialLimit = _mm256_set1_epi32(spatial);
    const __m256i temporalLimit = _mm256_set1_epi32(temporal);
    const __m256i oneLaneUp = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i lastLane = _mm256_set1_epi32(7);
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    __m256i freshBefore = _mm256_setzero_si256();  // lane 7: the line before the block
    bool lineBeforeTook = false;                   // the line before the first is not written here
    for (int32_t word = 0; word < count; word += 64) {
        uint64_t kept = 0, taken = 0;  // bit b is line firstLine + word + b
        __m256i freshOf[8];
        const int32_t blocks = count - word < 64 ? (count - word + 7) / 8 : 8;
        for (int32_t n = 0; n < blocks; ++n) {
            const int32_t l = word + 8 * n;
            const int32_t i = firstLine + l;
            const int32_t lines = count - l < 8 ? count - l : 8;
            const uint32_t real = (1u << lines) - 1;
            const __m256 samples = FilteredBlock<kBatchLanes>(filtered, batchStride, l, lines);
            // The positions are written one after another, each batch a row further on:
            // dozens of streams, more than the processor follows by itself.
            _mm_prefetch(reinterpret_cast<const char*>(filtered + l / kBatchLanes * batchStride +
                                                       kBatchLanes * kPrefetchPositions),
                         _MM_HINT_T0);
            if ((Unconvertible(samples) & real) != 0) {
                WriteBackAcrossLineByLine(current, previous, next, kStep,
                                          filtered + word / kBatchLanes * batchStride, batchStride,
                                          kBatchLanes, firstLine + word, lastLine, lineCount,
                                          spatial, temporal);
                return;
            }
            const __m256i fresh = FreshLuma(samples);
            freshOf[n] = fresh;

            // Lines i-1 .. i+8 of the image, and i .. i+7 of the neighbouring frames; at the
            // image's edges through copies (lines outside it read as 0 and decide nothing).
            const int16_t* around = current + (i - 1) * kStep;
            const int16_t* previousAt = previous + i * kStep;
            const int16_t* nextAt = next + i * kStep;
            EdgeLineCopies<8, kStep> copies;
            if (i < 1 || i + 9 > lineCount) {
                copies.Fill(current, previous, next, i, lineCount);
                around = copies.around;
                previousAt = copies.previous;
                nextAt = copies.next;
            }
            const __m256i v = LoadLuma<kStep>(around + kStep);
            __m256i beforeKept = LoadLuma<kStep>(around);
            __m256i beforeTaken =
                _mm256_blend_epi32(_mm256_permutevar8x32_epi32(fresh, oneLaneUp),
                                   _mm256_permutevar8x32_epi32(freshBefore, lastLane), 0x01);
            if (i == 0) {  // both neighbours of line 0 are line 1, not yet decided
                const __m256i lineOne = _mm256_set1_epi32(current[kStep]);
                beforeKept = _mm256_blend_epi32(beforeKept, lineOne, 0x01);
                beforeTaken = _mm256_blend_epi32(beforeTaken, lineOne, 0x01);
            }
            uint32_t afterDiffers =
                Bits(Differs(v, LoadLuma<kStep>(around + 2 * kStep), spatialLimit));
            // Both neighbours of the image's last line are the line before it.
            const int32_t lastOfImage = lineCount - 1 - i;
            if (lastOfImage < 8) afterDiffers &= ~(1u << lastOfImage);
            const uint32_t temporalBoth =
                real & Bits(_mm256_and_si256(Differs(v, LoadLuma<kStep>(previousAt), temporalLimit),
                                             Differs(v, LoadLuma<kStep>(nextAt), temporalLimit)));
            const uint64_t ifKept =
                temporalBoth & (afterDiffers | Bits(Differs(v, beforeKept, spatialLimit)));
            const uint64_t ifTaken =
                temporalBoth & (afterDiffers | Bits(Differs(v, beforeTaken, spatialLimit)));
            kept |= ifKept << (8 * n);
            taken |= ifTaken << (8 * n);
            freshBefore = fresh;
        }
        const uint64_t take = SettleDecisions(kept, taken, lineBeforeTook);
        lineBeforeTook = (take >> 63) & 1;
        for (int32_t n = 0; n < blocks; ++n) {
            const uint32_t eight = static_cast<uint32_t>(take >> (8 * n)) & 0xFF;
            if (eight == 0) continue;
            const int32_t l = word + 8 * n;
            if (count - l >= 8) {
                const __m256i takeMask = _mm256_cmpeq_epi32(
                    _mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(eight)), laneBits),
                    laneBits);
                StoreTaken<kStep>(current + (firstLine + l) * kStep, eight, takeMask, freshOf[n]);
                continue;
            }
            for (uint32_t bits = eight; bits != 0; bits &= bits - 1) {
                const int32_t k = __builtin_ctz(bits);
                current[(firstLine + l + k) * kStep] =
                    LumaFromSample(FilteredOfLine(filtered, batchStride, kBatchLanes, l + k));
            }
        }
    }
}

template <int32_t kBatchLanes>
void WriteBackAcrossSteps(int16_t* current, const int16_t* previous, const int16_t* next,
                          ptrdiff_t pixelStep, const AcrossPositions& positions,
                          const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                          int32_t lastLine, int32_t lineCount, int32_t spatial, int32_t temporal) {
    for (int32_t k = 0; k < positions.count; ++k) {
        int16_t* currentAt = current + k * positions.current;
        const int16_t* previousAt = previous + k * positions.previous;
        const int16_t* nextAt = next + k * positions.next;
        const float* filteredAt = filtered + k * kBatchLanes;
        if (pixelStep == 1) {
            WriteBackAcrossBlocks<kBatchLanes, 1>(currentAt, previousAt, nextAt, filteredAt,
                                                  batchStride, firstLine, lastLine, lineCount,
                                                  spatial, temporal);
        } else {
            WriteBackAcrossBlocks<kBatchLanes, 3>(currentAt, previousAt, nextAt, filteredAt,
                                                  batchStride, firstLine, lastLine, lineCount,
                                                  spatial, temporal);
        }
    }
}

}  // namespace

void WriteBackAlongAvx2(const WriteBackLines& lines, ptrdiff_t pixelStep, int32_t first,
                        int32_t last, const float* filtered, int32_t spatial, int32_t temporal) {
    if (pixelStep == 1) {
        WriteBackAlongBlocks<1>(lines, first, last, filtered, spatial, temporal);
    } else {
        WriteBackAlongBlocks<3>(lines, first, last, filtered, spatial, temporal);
    }
}

void WriteBackAcrossAvx2(int16_t* current, const int16_t* previous, const int16_t* next,
                         ptrdiff_t pixelStep, const AcrossPositions& positions,
                         const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                         int32_t lastLine, int32_t lineCount, int32_t spatial, int32_t temporal) {
    WriteBackAcrossSteps<8>(current, previous, next, pixelStep, positions, filtered, batchStride,
                            firstLine, lastLine, lineCount, spatial, temporal);
}

void WriteBackAcrossQuadsAvx2(int16_t* current, const int16_t* previous, const int16_t* next,
                              ptrdiff_t pixelStep, const AcrossPositions& positions,
                              const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                              int32_t lastLine, int32_t lineCount, int32_t spatial,
                              int32_t temporal) {
    WriteBackAcrossSteps<4>(current, previous, next, pixelStep, positions, filtered, batchStride,
                            firstLine, lastLine, lineCount, spatial, temporal);
}

}  // namespace venthra

#endif
