// 3DNow! forms of the two full Daubechies-4 transforms: one two-lane vector per coefficient pair
// (analysis) or per pair of samples (synthesis). Every product and every partial sum is rounded
// to single precision, in the fixed lane order written at each sum, so results agree with the
// reference within single-precision accuracy, not bit for bit. The wrapping pair is formed
// outside the main loop.
//
// The multimedia registers are the x87 registers: each kernel switches with FEMMS on entry and
// again before it returns, so the x87 stack is empty and every register free for the x87 code
// that runs next (the reference kernels, the suppression, the passes' conversions).

// On x86-64 the compiler carries two-float vector arithmetic in SSE registers whenever SSE2 is
// on, and turns the 3DNow! intrinsics into mulps/addps. Without SSE2 for these functions it
// emits the multimedia instructions themselves, so that the 64-bit build, run under an emulated
// 3DNow! processor, tests the same code as the 32-bit module. The intrinsics must be compiled
// with the same options as the functions that use them, hence the pragma around the header.
// Clang (the fuzzing build) has no such pragma and its intrinsics need SSE2, so there the
// functions keep SSE2: that build never runs at the 3DNow! level.
#if defined(__x86_64__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("3dnow,no-sse2")
#include <mm3dnow.h>
#pragma GCC pop_options
#define VENTHRA_3DNOW_OPTIONS "3dnow,no-sse2"
#else
#include <mm3dnow.h>
#define VENTHRA_3DNOW_OPTIONS "3dnow"
#endif

#include <cstring>

#include "kernels/d4_scalar.h"
#include "kernels/kernels.h"

#define VENTHRA_3DNOW __attribute__((target(VENTHRA_3DNOW_OPTIONS)))
#define VENTHRA_3DNOW_INLINE __attribute__((target(VENTHRA_3DNOW_OPTIONS), always_inline)) inline

namespace venthra {
namespace {

constexpr float h0 = kH0, h1 = kH1, h2 = kH2, h3 = kH3;

// (approximation, detail) taps for x[2k], x[2k+1], x[2k+2], x[2k+3]: (h0, g0) .. (h3, g3).
const float kAnalysisPairs[4][2] = {{h0, h3}, {h1, -h2}, {h2, h1}, {h3, -h0}};

// (y[2j], y[2j+1]) taps for a[j], a[j-1], d[j], d[j-1].
const float kSynthesisPairs[4][2] = {{h0, h1}, {h2, h3}, {h3, -h2}, {h1, -h0}};

struct Pairs {
    __m64 c0, c1, c2, c3;
};

// One 8-byte load into a multimedia register. The empty asm hides where the value came from, so
// the compiler copies the register for each broadcast instead of loading the memory again.
VENTHRA_3DNOW_INLINE __m64 Load8(const void* source) {
    __m64 value;
    std::memcpy(&value, source, sizeof value);
    __asm__("" : "+y"(value));
    return value;
}

// (v[0], 0).
VENTHRA_3DNOW_INLINE __m64 Load4(const float* v) {
    int32_t bits;
    std::memcpy(&bits, v, sizeof bits);
    return _mm_cvtsi32_si64(bits);
}

VENTHRA_3DNOW_INLINE Pairs LoadPairs(const float (&table)[4][2]) {
    Pairs pairs;
    std::memcpy(&pairs.c0, table[0], sizeof pairs.c0);
    std::memcpy(&pairs.c1, table[1], sizeof pairs.c1);
    std::memcpy(&pairs.c2, table[2], sizeof pairs.c2);
    std::memcpy(&pairs.c3, table[3], sizeof pairs.c3);
    return pairs;
}

VENTHRA_3DNOW_INLINE __m64 LowToBoth(__m64 v) {
    return _mm_unpacklo_pi32(v, v);
}
VENTHRA_3DNOW_INLINE __m64 HighToBoth(__m64 v) {
    return _mm_unpackhi_pi32(v, v);
}

// ((b0 * c0 + b2 * c2) + b1 * c1) + b3 * c3, each bi broadcast to both lanes.
VENTHRA_3DNOW_INLINE __m64 Sum4(const Pairs& p, __m64 b0, __m64 b1, __m64 b2, __m64 b3) {
    __m64 sum = _m_pfadd(_m_pfmul(b0, p.c0), _m_pfmul(b2, p.c2));
    sum = _m_pfadd(sum, _m_pfmul(b1, p.c1));
    return _m_pfadd(sum, _m_pfmul(b3, p.c3));
}

// Pair k from first = (x[2k], x[2k+1]) and second = (x[2k+2], x[2k+3]).
VENTHRA_3DNOW_INLINE void AnalysisStep(const Pairs& p, __m64 first, __m64 second, float* a,
                                       float* d) {
    const __m64 sum =
        Sum4(p, LowToBoth(first), HighToBoth(first), LowToBoth(second), HighToBoth(second));
    const int32_t approximation = _mm_cvtsi64_si32(sum);
    const int32_t detail = _mm_cvtsi64_si32(HighToBoth(sum));
    std::memcpy(a, &approximation, sizeof *a);
    std::memcpy(d, &detail, sizeof *d);
}

// (y[2j], y[2j+1]) from aPair = (a[j-1], a[j]) and dPair = (d[j-1], d[j]); the sum adds the
// terms of a[j], d[j], a[j-1], d[j-1] in that order.
VENTHRA_3DNOW_INLINE void SynthesisStep(const Pairs& p, __m64 aPair, __m64 dPair, float* y) {
    const __m64 sum =
        Sum4(p, HighToBoth(aPair), LowToBoth(aPair), HighToBoth(dPair), LowToBoth(dPair));
    std::memcpy(y, &sum, sizeof sum);
}

}  // namespace

VENTHRA_3DNOW void D4Analyze3DNow(const float* x, int32_t n, float* destination) {
    _m_femms();
    {
        const Pairs pairs = LoadPairs(kAnalysisPairs);
        const int32_t m = n / 2;
        float* a = destination;
        float* d = destination + m;
        int32_t k = 0;
        for (; k < m - 1; ++k) {
            AnalysisStep(pairs, Load8(x + 2 * k), Load8(x + 2 * k + 2), a + k, d + k);
        }
        AnalysisStep(pairs, Load8(x + n - 2), Load8(x), a + k, d + k);
    }
    _m_femms();
}

VENTHRA_3DNOW void D4Synthesize3DNow(const float* a, const float* d, int32_t m, float* y) {
    _m_femms();
    {
        const Pairs pairs = LoadPairs(kSynthesisPairs);
        // j = 0 takes a[m-1] and d[m-1] for a[-1] and d[-1].
        const __m64 aPair = _mm_unpacklo_pi32(Load4(a + m - 1), Load4(a));
        const __m64 dPair = _mm_unpacklo_pi32(Load4(d + m - 1), Load4(d));
        SynthesisStep(pairs, aPair, dPair, y);
        for (int32_t j = 1; j < m; ++j) {
            SynthesisStep(pairs, Load8(a + j - 1), Load8(d + j - 1), y + 2 * j);
        }
    }
    _m_femms();
}

}  // namespace venthra
