// Compiled with -mavx2 (only this file).
#include "passes/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include <cstdlib>

#include "kernels/luma_sample.h"

namespace venthra {
namespace {

inline __m256i Widen(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Lanes where |v - other| > limit; luma differences need 17 bits, so the lanes are 32-bit.
inline __m256i Differs(__m256i v, __m256i other, __m256i limit) {
    return _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(v, other)), limit);
}

inline __m128i Narrow(__m256i v) {  // the low 16 bits of each lane
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    return _mm_packus_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
}

void WriteBackPixel(const WriteBackLines& l, int32_t j, const float* filtered, int32_t spatial,
                    int32_t temporal) {
    const int32_t v = l.line[j];
    if (!(std::abs(v - l.previous[j]) > temporal)) return;
    if (!(std::abs(v - l.next[j]) > temporal)) return;
    if (!(std::abs(v - l.before[j]) > spatial) && !(std::abs(v - l.after[j]) > spatial)) return;
    l.line[j] = LumaFromSample(filtered[j]);
}

}  // namespace

void WriteBackContiguousAvx2(const WriteBackLines& l, int32_t first, int32_t last,
                             const float* filtered, int32_t spatial, int32_t temporal) {
    const __m256i spatialLimit = _mm256_set1_epi32(spatial);
    const __m256i temporalLimit = _mm256_set1_epi32(temporal);
    // Below 2^31 in magnitude the 32-bit truncation has the low 16 bits of the 64-bit one that
    // LumaFromSample takes; anything larger (or NaN) goes through LumaFromSample itself.
    const __m256 convertible = _mm256_set1_ps(2147483648.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    int32_t j = first;
    for (; j + 8 <= last + 1; j += 8) {
        const __m256 sample = _mm256_loadu_ps(filtered + j);
        const __m256 inRange =
            _mm256_cmp_ps(_mm256_and_ps(sample, absMask), convertible, _CMP_LT_OQ);
        if (_mm256_movemask_ps(inRange) != 0xFF) {
            for (int32_t k = j; k < j + 8; ++k) WriteBackPixel(l, k, filtered, spatial, temporal);
            continue;
        }
        const __m256i v = Widen(l.line + j);
        __m256i take = _mm256_and_si256(Differs(v, Widen(l.previous + j), temporalLimit),
                                        Differs(v, Widen(l.next + j), temporalLimit));
        take =
            _mm256_and_si256(take, _mm256_or_si256(Differs(v, Widen(l.before + j), spatialLimit),
                                                   Differs(v, Widen(l.after + j), spatialLimit)));
        const __m128i takeWords =
            _mm_packs_epi32(_mm256_castsi256_si128(take), _mm256_extracti128_si256(take, 1));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.line + j));
        const __m128i filteredLuma = Narrow(_mm256_cvttps_epi32(sample));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l.line + j),
                         _mm_blendv_epi8(old, filteredLuma, takeWords));
    }
    for (; j <= last; ++j) WriteBackPixel(l, j, filtered, spatial, temporal);
}

namespace {

// One sample position across `count` lines; `carried` is the final luma of the line before the
// first.
void WriteBackAcrossOne(int16_t* current, const int16_t* previous, const int16_t* next,
                        int32_t count, const float* filtered, __m256i spatialLimit,
                        __m256i temporalLimit, int32_t spatial, int32_t temporal) {
    const __m256 convertible = _mm256_set1_ps(2147483648.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i oneLaneUp = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    auto bits = [](__m256i mask) {
        return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
    };
    int32_t carried = current[-1];
    for (int32_t first = 0; first < count; first += 8) {
        int16_t* v16 = current + first;
        const __m256 sample = _mm256_loadu_ps(filtered + first);
        const __m256 inRange =
            _mm256_cmp_ps(_mm256_and_ps(sample, absMask), convertible, _CMP_LT_OQ);
        if (_mm256_movemask_ps(inRange) != 0xFF) {
            // Out of the 32-bit range (never from luma lines): line by line, as the pass does.
            for (int32_t l = first; l < first + 8; ++l) {
                const int32_t v = current[l];
                if (!(std::abs(v - previous[l]) > temporal)) continue;
                if (!(std::abs(v - next[l]) > temporal)) continue;
                if (!(std::abs(v - current[l - 1]) > spatial) &&
                    !(std::abs(v - current[l + 1]) > spatial)) {
                    continue;
                }
                current[l] = LumaFromSample(filtered[l]);
            }
            carried = current[first + 7];
            continue;
        }
        const __m256i v = Widen(v16);
        // The new value as the luma it becomes: the low 16 bits, sign-extended.
        const __m256i fresh =
            _mm256_srai_epi32(_mm256_slli_epi32(_mm256_cvttps_epi32(sample), 16), 16);
        const __m256i carriedLane = _mm256_set1_epi32(carried);
        // The line before each lane if it keeps its value, and if it takes its new one; lane 0's
        // line before is already final either way.
        const __m256i beforeKept =
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, oneLaneUp), carriedLane, 0x01);
        const __m256i beforeTaken =
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(fresh, oneLaneUp), carriedLane, 0x01);
        const uint32_t temporalBoth =
            bits(_mm256_and_si256(Differs(v, Widen(previous + first), temporalLimit),
                                  Differs(v, Widen(next + first), temporalLimit)));
        const uint32_t afterDiffers = bits(Differs(v, Widen(v16 + 1), spatialLimit));
        const uint32_t ifKept =
            temporalBoth & (afterDiffers | bits(Differs(v, beforeKept, spatialLimit)));
        const uint32_t ifTaken =
            temporalBoth & (afterDiffers | bits(Differs(v, beforeTaken, spatialLimit)));
        uint32_t take = ifKept;
        if (ifKept != ifTaken) {
            // Lane l's decision depends on lane l-1's: settle them upwards.
            for (int32_t l = 1; l < 8; ++l) {
                const uint32_t bit = 1u << l;
                const uint32_t chosen = (take & (bit >> 1)) ? ifTaken : ifKept;
                take = (take & ~bit) | (chosen & bit);
            }
        }
        const __m256i takeMask = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(take)), laneBits), laneBits);
        const __m256i final = _mm256_blendv_epi8(v, fresh, takeMask);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(v16),
            _mm_packs_epi32(_mm256_castsi256_si128(final), _mm256_extracti128_si256(final, 1)));
        carried = _mm256_extract_epi32(final, 7);
    }
}

}  // namespace

void WriteBackAcrossAvx2(const AcrossLines& lines, int32_t count, int32_t first, int32_t last,
                         const float* filtered, ptrdiff_t filteredStep, int32_t spatial,
                         int32_t temporal) {
    const __m256i spatialLimit = _mm256_set1_epi32(spatial);
    const __m256i temporalLimit = _mm256_set1_epi32(temporal);
    for (int32_t j = first; j <= last; ++j) {
        WriteBackAcrossOne(lines.current + j * lines.currentStep,
                           lines.previous + j * lines.previousStep, lines.next + j * lines.nextStep,
                           count, filtered + j * filteredStep, spatialLimit, temporalLimit, spatial,
                           temporal);
    }
}

}  // namespace venthra

#endif
