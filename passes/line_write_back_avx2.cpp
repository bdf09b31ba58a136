// Compiled with -mavx2 (only this file).
#include "passes/line_write_back.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <immintrin.h>

#include <cmath>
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

// Line i's decision depends on line i-1's only through the line before it: it is one bit if
// line i-1 keeps its value and another if line i-1 takes its new one. `kept` and `taken` hold
// those bits for 64 lines; the decisions follow from the first line's with a parallel prefix
// over the four maps a bit can go through (constant 0, constant 1, identity, negation).
uint64_t SettleDecisions(uint64_t kept, uint64_t taken, bool lineBeforeTook) {
    uint64_t ifNot = kept, ifDid = taken;  // map of lines l-s+1..l, given line l-s's decision
    for (int32_t s = 1; s < 64; s *= 2) {
        const uint64_t earlierIfNot = ifNot << s;
        const uint64_t earlierIfDid = (ifDid << s) | ((uint64_t{1} << s) - 1);  // identity below
        const uint64_t nextIfNot = (earlierIfNot & ifDid) | (~earlierIfNot & ifNot);
        const uint64_t nextIfDid = (earlierIfDid & ifDid) | (~earlierIfDid & ifNot);
        ifNot = nextIfNot;
        ifDid = nextIfDid;
    }
    return lineBeforeTook ? ifDid : ifNot;
}

inline uint32_t Bits(__m256i mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// The new value of each lane as the luma it becomes: the low 16 bits, sign-extended.
inline __m256i FreshLuma(const float* filtered) {
    const __m256i whole = _mm256_cvttps_epi32(_mm256_loadu_ps(filtered));
    return _mm256_srai_epi32(_mm256_slli_epi32(whole, 16), 16);
}

}  // namespace

void WriteBackAcrossAvx2(int16_t* current, const int16_t* previous, const int16_t* next,
                         const float* filtered, int32_t firstLine, int32_t lastLine,
                         int32_t lineCount, int32_t spatial, int32_t temporal) {
    const int32_t count = lastLine - firstLine + 1;
    if (count <= 0) return;
    // Below 2^31 in magnitude the 32-bit truncation has the low 16 bits of the 64-bit one
    // LumaFromSample takes. Anything larger (or NaN; never from luma lines) sends the whole
    // position through the line-by-line loop.
    const __m256 convertible = _mm256_set1_ps(2147483648.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    bool inRange = true;
    int32_t i = firstLine;
    for (; i + 8 <= lastLine + 1; i += 8) {
        const __m256 magnitude = _mm256_and_ps(_mm256_loadu_ps(filtered + i), absMask);
        inRange &= _mm256_movemask_ps(_mm256_cmp_ps(magnitude, convertible, _CMP_LT_OQ)) == 0xFF;
    }
    for (; i <= lastLine; ++i) inRange &= std::fabs(filtered[i]) < 2147483648.0f;
    if (!inRange) {
        for (i = firstLine; i <= lastLine; ++i) {
            // The first line has no line before it and the last none after it: both
            // comparisons then use the one line that exists.
            const int32_t before = i == 0 ? i + 1 : i - 1;
            const int32_t after = i == lineCount - 1 ? before : i + 1;
            const int32_t v = current[i];
            if (std::abs(v - previous[i]) > temporal && std::abs(v - next[i]) > temporal &&
                (std::abs(v - current[before]) > spatial ||
                 std::abs(v - current[after]) > spatial)) {
                current[i] = LumaFromSample(filtered[i]);
            }
        }
        return;
    }

    // Every line's decision for both cases of the line before it, from the values as they are
    // now (nothing here is written yet). Bit l is line firstLine + l.
    constexpr int32_t kWords = 1024 / 64;
    uint64_t kept[kWords] = {}, taken[kWords] = {};
    const __m256i spatialLimit = _mm256_set1_epi32(spatial);
    const __m256i temporalLimit = _mm256_set1_epi32(temporal);
    auto setBit = [](uint64_t* words, int32_t l, bool value) {
        words[l / 64] |= static_cast<uint64_t>(value) << (l % 64);
    };
    auto decideOne = [&](int32_t line) {
        const int32_t v = current[line];
        const bool temporalBoth =
            std::abs(v - previous[line]) > temporal && std::abs(v - next[line]) > temporal;
        const int32_t l = line - firstLine;
        if (line == 0) {  // both neighbours are line 1, not yet decided
            const bool differs = std::abs(v - current[1]) > spatial;
            setBit(kept, l, temporalBoth && differs);
            setBit(taken, l, temporalBoth && differs);
            return;
        }
        const int32_t before = current[line - 1];
        const int32_t beforeTaken = LumaFromSample(filtered[line - 1]);
        // The last line's both neighbours are the line before it.
        const bool afterDiffers =
            line == lineCount - 1 ? false : std::abs(v - current[line + 1]) > spatial;
        setBit(kept, l, temporalBoth && (afterDiffers || std::abs(v - before) > spatial));
        setBit(taken, l, temporalBoth && (afterDiffers || std::abs(v - beforeTaken) > spatial));
    };
    const __m256i oneLaneUp = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    i = firstLine;
    for (; i <= lastLine;) {
        if (i >= 1 && i + 8 <= lastLine + 1 && i + 8 <= lineCount - 1) {
            const __m256i v = Widen(current + i);
            const __m256i fresh = FreshLuma(filtered + i);
            // Lane 0's line before, as it is and as it would become.
            const __m256i vBefore = _mm256_set1_epi32(current[i - 1]);
            const __m256i freshBefore = _mm256_set1_epi32(LumaFromSample(filtered[i - 1]));
            const __m256i beforeKept =
                _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, oneLaneUp), vBefore, 0x01);
            const __m256i beforeTaken = _mm256_blend_epi32(
                _mm256_permutevar8x32_epi32(fresh, oneLaneUp), freshBefore, 0x01);
            const uint32_t temporalBoth =
                Bits(_mm256_and_si256(Differs(v, Widen(previous + i), temporalLimit),
                                      Differs(v, Widen(next + i), temporalLimit)));
            const uint32_t afterDiffers = Bits(Differs(v, Widen(current + i + 1), spatialLimit));
            const uint64_t ifKept =
                temporalBoth & (afterDiffers | Bits(Differs(v, beforeKept, spatialLimit)));
            const uint64_t ifTaken =
                temporalBoth & (afterDiffers | Bits(Differs(v, beforeTaken, spatialLimit)));
            const int32_t l = i - firstLine;
            kept[l / 64] |= ifKept << (l % 64);
            taken[l / 64] |= ifTaken << (l % 64);
            if (l % 64 > 56) {  // the block runs into the next word
                kept[l / 64 + 1] |= ifKept >> (64 - l % 64);
                taken[l / 64 + 1] |= ifTaken >> (64 - l % 64);
            }
            i += 8;
            continue;
        }
        decideOne(i);
        ++i;
    }

    // The line before the first keeps its value: it is outside the lines written here.
    uint64_t take[kWords];
    bool lineBeforeTook = false;
    for (int32_t w = 0; w * 64 < count; ++w) {
        take[w] = SettleDecisions(kept[w], taken[w], lineBeforeTook);
        lineBeforeTook = (take[w] >> 63) & 1;
    }

    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    i = firstLine;
    for (; i + 8 <= lastLine + 1; i += 8) {
        const int32_t l = i - firstLine;
        const uint32_t eight = static_cast<uint32_t>(
            ((take[l / 64] >> (l % 64)) | (l % 64 > 56 ? take[l / 64 + 1] << (64 - l % 64) : 0)) &
            0xFF);
        if (eight == 0) continue;
        const __m256i takeMask = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(eight)), laneBits), laneBits);
        const __m256i final =
            _mm256_blendv_epi8(Widen(current + i), FreshLuma(filtered + i), takeMask);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(current + i),
            _mm_packs_epi32(_mm256_castsi256_si128(final), _mm256_extracti128_si256(final, 1)));
    }
    for (; i <= lastLine; ++i) {
        const int32_t l = i - firstLine;
        if ((take[l / 64] >> (l % 64)) & 1) current[i] = LumaFromSample(filtered[i]);
    }
}

}  // namespace venthra

#endif
