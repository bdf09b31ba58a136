// The batch kernels written once for every lane width. `Ops` supplies one vector of lanes (one
// sample of every line of the batch) and its operations; each kernel below is the arithmetic
// of one per-line form, applied to whole vectors, so that lane l computes line l exactly as the
// per-line form would.
//
// Included only by the files compiled for a wide instruction set. Everything here has internal
// linkage, so no copy built for one set can stand in for another file's.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/batch_kernel_set.h"
#include "kernels/kernels.h"

namespace venthra {
namespace {

// The outputs of a kernel that are wanted, by coefficient (or, for a synthesis, by pair of
// samples): [0, prefix) and [suffixFrom, m), and always the last, which wraps. Each wanted
// output is made by exactly the operations that make it when every output is; the others are
// left as they were. A line pass needs only the outputs its line's samples depend on: those
// near the start of the circle and those near its end, from where the start reads.
struct Wanted {
    int32_t prefix, suffixFrom;
    bool operator()(int32_t k) const { return k < prefix || k >= suffixFrom; }
};
constexpr Wanted kEveryOutput = {INT32_MAX, INT32_MAX};

// ---- The SSE level's arithmetic ------------------------------------------------------------
// Each output is the SSE kernel's lane sum: products rounded to single precision and added in
// the order the SSE form's vectors are added (its coefficient quads read lane by lane).

// One step of AnalyzeAsSse: samples x0..x3 to approximation k and detail m + k.
template <class Ops>
struct AnalyzeStepAsSse {
    using V = typename Ops::Vec;
    V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    V minusH0 = Ops::Set1(-kH0), minusH2 = Ops::Set1(-kH2);
    float* destination;
    int32_t m;

    void operator()(int32_t k, V x0, V x1, V x2, V x3) const {
        constexpr int32_t L = Ops::kLanes;
        // Approximation lanes of the SSE step: x0, x1, x2, x3 in order.
        V a = Ops::Add(Ops::Mul(x0, h0), Ops::Mul(x1, h1));
        a = Ops::Add(a, Ops::Mul(x2, h2));
        a = Ops::Add(a, Ops::Mul(x3, h3));
        // Detail lanes: x1, x0, x3, x2 in order (the step's shuffles put them there).
        V d = Ops::Add(Ops::Mul(x1, minusH2), Ops::Mul(x0, h3));
        d = Ops::Add(d, Ops::Mul(x3, minusH0));
        d = Ops::Add(d, Ops::Mul(x2, h1));
        Ops::Store(destination + k * L, a);
        Ops::Store(destination + (m + k) * L, d);
    }
};

template <class Ops>
void AnalyzeAsSse(const float* x, int32_t n, float* destination, Wanted wanted = kEveryOutput) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const int32_t m = n / 2;
    AnalyzeStepAsSse<Ops> pair;
    pair.destination = destination;
    pair.m = m;
    auto at = [&](int32_t i) { return Ops::Load(x + i * L); };
    const int32_t prefix = wanted.prefix < m - 1 ? wanted.prefix : m - 1;
    // Each pair's last two samples are the next pair's first two: loaded once.
    const V first0 = at(0), first1 = at(1);
    V x0 = first0, x1 = first1;
    for (int32_t k = 0; k < prefix; ++k) {
        const V x2 = at(2 * k + 2), x3 = at(2 * k + 3);
        pair(k, x0, x1, x2, x3);
        x0 = x2;
        x1 = x3;
    }
    for (int32_t k = wanted.suffixFrom > prefix ? wanted.suffixFrom : prefix; k < m - 1; ++k) {
        pair(k, at(2 * k), at(2 * k + 1), at(2 * k + 2), at(2 * k + 3));
    }
    pair(m - 1, at(n - 2), at(n - 1), first0, first1);
}

// Samples 2j and 2j+1 of SynthesizeAsSse from approximation and detail coefficients j and the
// one before it.
template <class Ops>
struct SynthesizeStepAsSse {
    using V = typename Ops::Vec;
    V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    V minusH0 = Ops::Set1(-kH0), minusH2 = Ops::Set1(-kH2);

    V Even(V aj, V aBefore, V dj, V dBefore) const {
        V even = Ops::Add(Ops::Mul(aj, h0), Ops::Mul(aBefore, h2));
        even = Ops::Add(even, Ops::Mul(dj, h3));
        return Ops::Add(even, Ops::Mul(dBefore, h1));
    }
    V Odd(V aj, V aBefore, V dj, V dBefore) const {
        V odd = Ops::Add(Ops::Mul(aj, h1), Ops::Mul(aBefore, h3));
        odd = Ops::Add(odd, Ops::Mul(dj, minusH2));
        return Ops::Add(odd, Ops::Mul(dBefore, minusH0));
    }
};

// detailAt(j) gives detail coefficient j's vector.
template <class Ops, class DetailAt>
void SynthesizeAsSseFrom(const float* a, DetailAt detailAt, int32_t m, float* y) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const SynthesizeStepAsSse<Ops> step;
    // Each coefficient is loaded once and serves two steps.
    V aBefore = Ops::Load(a + (m - 1) * L), dBefore = detailAt(m - 1);
    for (int32_t j = 0; j < m; ++j) {
        const V aj = Ops::Load(a + j * L), dj = detailAt(j);
        Ops::Store(y + 2 * j * L, step.Even(aj, aBefore, dj, dBefore));
        Ops::Store(y + (2 * j + 1) * L, step.Odd(aj, aBefore, dj, dBefore));
        aBefore = aj;
        dBefore = dj;
    }
}

// Sample i of the synthesis of m smooth coefficients at(j) and detail coefficients detailAt(j),
// by SynthesizeStepAsSse's operations.
template <class Ops, class SmoothAt, class DetailAt>
inline typename Ops::Vec SynthesizedSample(const SynthesizeStepAsSse<Ops>& step, const SmoothAt& at,
                                           const DetailAt& detailAt, int32_t m, int32_t i) {
    const int32_t j = i / 2, before = j == 0 ? m - 1 : j - 1;
    const typename Ops::Vec aj = at(j), aBefore = at(before), dj = detailAt(j),
                            dBefore = detailAt(before);
    return i % 2 == 0 ? step.Even(aj, aBefore, dj, dBefore) : step.Odd(aj, aBefore, dj, dBefore);
}

// The synthesis of smooth coefficients at(j) and detail coefficients detailAt(j), m of each,
// fed as it comes to AnalyzeLowShiftedAsSse, whose coefficients [0, pairs) and last four are
// made and fed as they come, with the coefficients of another detail band (nextDetailAt), to
// the synthesis again, whose samples 2j and 2j+1 for j < pairs go to y: the same outputs as
// the three calls through buffers, without the buffers. The synthesis's first pair reads the
// analysis's last coefficient, so it is made last. Smooth coefficient j is at a + j *
// smoothStride. y may hold the bands read by `at` and detailAt interleaved (smooth coefficient
// j in row 2j, detail coefficient j in row 2j+1): each pair of rows is written only after
// its coefficients were read for the last time. Otherwise it overlaps nothing read.
template <class Ops, class DetailAt, class NextDetailAt>
void SynthesizeAnalyzeLowShiftedSynthesizeAsSse(const float* a, int32_t smoothStride,
                                                DetailAt detailAt, NextDetailAt nextDetailAt,
                                                int32_t m, float* y, int32_t pairs) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    const SynthesizeStepAsSse<Ops> step;
    const int32_t n = 2 * m;
    auto at = [&](int32_t j) { return Ops::Load(a + j * smoothStride); };
    auto sample = [&](int32_t i) { return SynthesizedSample(step, at, detailAt, m, i); };
    auto output = [&](int32_t j, V cj, V cBefore, V ej, V eBefore) {
        Ops::Store(y + 2 * j * L, step.Even(cj, cBefore, ej, eBefore));
        Ops::Store(y + (2 * j + 1) * L, step.Odd(cj, cBefore, ej, eBefore));
    };
    if (pairs > m) pairs = m;
    const int32_t end = pairs < m - 4 ? pairs : m - 4;
    // The analysis's last four coefficients are double sums; the last two wrap. Made first,
    // while every coefficient they read is there.
    auto edge = [&](int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
        return Ops::Sum4Double(kH0, sample(i0), kH1, sample(i1), kH2, sample(i2), kH3, sample(i3));
    };
    const V last[4] = {edge(n - 7, n - 6, n - 5, n - 4), edge(n - 5, n - 4, n - 3, n - 2),
                       edge(n - 3, n - 2, n - 1, 0), edge(n - 1, 0, 1, 2)};
    // Coefficient k of the analysis reads samples 2k+1 .. 2k+4: odd sample k, even k+1, odd
    // k+1 and even k+2 of the synthesis.
    V x0 = sample(1), x1 = sample(2);
    V aNow = at(0), aNext = at(1), dNow = detailAt(0), dNext = detailAt(1);
    auto coefficient = [&](int32_t k) {
        const V aAfter = at(k + 2), dAfter = detailAt(k + 2);
        const V x2 = step.Odd(aNext, aNow, dNext, dNow);
        const V x3 = step.Even(aAfter, aNext, dAfter, dNext);
        V sum = Ops::Add(Ops::Mul(x0, h0), Ops::Mul(x1, h1));
        sum = Ops::Add(sum, Ops::Mul(x2, h2));
        sum = Ops::Add(sum, Ops::Mul(x3, h3));
        x0 = x2;
        x1 = x3;
        aNow = aNext;
        aNext = aAfter;
        dNow = dNext;
        dNext = dAfter;
        return sum;
    };
    const V eLast = nextDetailAt(m - 1);
    const V c0 = coefficient(0), e0 = nextDetailAt(0);
    V cBefore = c0, eBefore = e0;
    for (int32_t k = 1; k < end; ++k) {
        const V ck = coefficient(k), ek = nextDetailAt(k);
        output(k, ck, cBefore, ek, eBefore);
        cBefore = ck;
        eBefore = ek;
    }
    for (int32_t j = end; j < pairs; ++j) {  // j >= m - 4 here
        const V ej = nextDetailAt(j);
        output(j, last[j - (m - 4)], cBefore, ej, eBefore);
        cBefore = last[j - (m - 4)];
        eBefore = ej;
    }
    output(0, c0, last[3], e0, eLast);
}

template <class Ops>
void SynthesizeAsSse(const float* a, const float* d, int32_t m, float* y) {
    SynthesizeAsSseFrom<Ops>(
        a, [&](int32_t j) { return Ops::Load(d + j * Ops::kLanes); }, m, y);
}

// AnalyzeAsSse's approximation outputs alone: each is its own sequence of operations, so
// leaving the detail outputs out changes none of them.
template <class Ops>
void AnalyzeSmoothAsSse(const float* x, int32_t n, float* destination) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    const int32_t m = n / 2;
    auto smooth = [&](int32_t k, V x0, V x1, V x2, V x3) {
        V a = Ops::Add(Ops::Mul(x0, h0), Ops::Mul(x1, h1));
        a = Ops::Add(a, Ops::Mul(x2, h2));
        a = Ops::Add(a, Ops::Mul(x3, h3));
        Ops::Store(destination + k * L, a);
    };
    const V first0 = Ops::Load(x), first1 = Ops::Load(x + L);
    V x0 = first0, x1 = first1;
    for (int32_t k = 0; k < m - 1; ++k) {
        const V x2 = Ops::Load(x + (2 * k + 2) * L), x3 = Ops::Load(x + (2 * k + 3) * L);
        smooth(k, x0, x1, x2, x3);
        x0 = x2;
        x1 = x3;
    }
    smooth(m - 1, x0, x1, first0, first1);
}

// SynthesizeAsSse with every detail coefficient +0. There the even output adds +0 * h3 = -0 and
// then +0 * h1 = +0 to its approximation terms, which leaves any sum but -0 as it is and makes
// -0 +0: one addition of +0 does the same. The odd output adds +0 * -h2 and +0 * -h0, both -0,
// which leave every sum as it is.
template <class Ops>
void SynthesizeSmoothAsSse(const float* a, int32_t m, float* y) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    const V plusZero = Ops::Set1(0.0f);
    V aBefore = Ops::Load(a + (m - 1) * L);
    for (int32_t j = 0; j < m; ++j) {
        const V aj = Ops::Load(a + j * L);
        const V even = Ops::Add(Ops::Add(Ops::Mul(aj, h0), Ops::Mul(aBefore, h2)), plusZero);
        const V odd = Ops::Add(Ops::Mul(aj, h1), Ops::Mul(aBefore, h3));
        Ops::Store(y + 2 * j * L, even);
        Ops::Store(y + (2 * j + 1) * L, odd);
        aBefore = aj;
    }
}

template <class Ops>
void AnalyzeLowShiftedAsSse(const float* x, int32_t n, float* destination) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    const int32_t m = n / 2;
    auto at = [&](int32_t i) { return Ops::Load(x + i * L); };
    for (int32_t k = 0; k < m - 4; ++k) {
        const int32_t i = 2 * k + 1;
        V sum = Ops::Add(Ops::Mul(at(i), h0), Ops::Mul(at(i + 1), h1));
        sum = Ops::Add(sum, Ops::Mul(at(i + 2), h2));
        sum = Ops::Add(sum, Ops::Mul(at(i + 3), h3));
        Ops::Store(destination + k * L, sum);
    }
    // The SSE form's last four coefficients are double sums; the last two wrap.
    auto edge = [&](int32_t k, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
        Ops::Store(destination + k * L,
                   Ops::Sum4Double(kH0, at(i0), kH1, at(i1), kH2, at(i2), kH3, at(i3)));
    };
    edge(m - 4, n - 7, n - 6, n - 5, n - 4);
    edge(m - 3, n - 5, n - 4, n - 3, n - 2);
    edge(m - 2, n - 3, n - 2, n - 1, 0);
    edge(m - 1, n - 1, 0, 1, 2);
}

template <class Ops>
void SynthesizeLowShiftedAsSse(const float* a, int32_t m, float* y) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    auto at = [&](int32_t j) { return Ops::Load(a + j * L); };
    // Double sums where the SSE form computes in scalar: y[1], y[2], y[2m-5 .. 2m-1] and y[0].
    auto edge = [&](int32_t i, float c0, int32_t j0, float c1, int32_t j1) {
        Ops::Store(y + i * L, Ops::Sum2Double(c0, at(j0), c1, at(j1)));
    };
    edge(1, kH0, 0, kH2, m - 1);
    edge(2, kH1, 0, kH3, m - 1);
    for (int32_t t = 0; t < m - 4; ++t) {
        const V current = at(t), next = at(t + 1);
        Ops::Store(y + (2 * t + 3) * L, Ops::Add(Ops::Mul(current, h2), Ops::Mul(next, h0)));
        Ops::Store(y + (2 * t + 4) * L, Ops::Add(Ops::Mul(current, h3), Ops::Mul(next, h1)));
    }
    edge(2 * m - 5, kH0, m - 3, kH2, m - 4);
    edge(2 * m - 4, kH1, m - 3, kH3, m - 4);
    edge(2 * m - 3, kH0, m - 2, kH2, m - 3);
    edge(2 * m - 2, kH1, m - 2, kH3, m - 3);
    edge(2 * m - 1, kH0, m - 1, kH2, m - 2);
    edge(0, kH1, m - 1, kH3, m - 2);
}

// Sample i of SynthesizeLowShiftedAsSse's output, by the same operations, with its m
// coefficients given by coefficient(j) and the filter's taps already broadcast.
template <class Ops, class Coefficient>
inline typename Ops::Vec LowShiftedSample(const Coefficient& coefficient, int32_t m, int32_t i,
                                          typename Ops::Vec h0, typename Ops::Vec h1,
                                          typename Ops::Vec h2, typename Ops::Vec h3) {
    auto edge = [&](float c0, int32_t j0, float c1, int32_t j1) {
        return Ops::Sum2Double(c0, coefficient(j0), c1, coefficient(j1));
    };
    if (i == 0) return edge(kH1, m - 1, kH3, m - 2);
    if (i == 1) return edge(kH0, 0, kH2, m - 1);
    if (i == 2) return edge(kH1, 0, kH3, m - 1);
    if (i == 2 * m - 5) return edge(kH0, m - 3, kH2, m - 4);
    if (i == 2 * m - 4) return edge(kH1, m - 3, kH3, m - 4);
    if (i == 2 * m - 3) return edge(kH0, m - 2, kH2, m - 3);
    if (i == 2 * m - 2) return edge(kH1, m - 2, kH3, m - 3);
    if (i == 2 * m - 1) return edge(kH0, m - 1, kH2, m - 2);
    if (i % 2 == 1) {
        const int32_t t = (i - 3) / 2;
        return Ops::Add(Ops::Mul(coefficient(t), h2), Ops::Mul(coefficient(t + 1), h0));
    }
    const int32_t t = (i - 4) / 2;
    return Ops::Add(Ops::Mul(coefficient(t), h3), Ops::Mul(coefficient(t + 1), h1));
}

// SynthesizeLowShiftedAsSse of `a` (m coefficients) followed by AnalyzeAsSse of the 2m
// samples it makes, without storing them: each sample is made by the same operations and fed
// to the analysis as it comes. m even, at least 6.
template <class Ops>
void SynthesizeLowShiftedThenAnalyzeAsSse(const float* a, int32_t m, float* destination,
                                          Wanted wanted = kEveryOutput) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    auto at = [&](int32_t j) { return Ops::Load(a + j * L); };
    auto sample = [&](int32_t i) { return LowShiftedSample<Ops>(at, m, i, h0, h1, h2, h3); };
    AnalyzeStepAsSse<Ops> pair;
    pair.destination = destination;
    pair.m = m;
    // Step k of the analysis reads samples 2k .. 2k+3; the last one wraps to samples 0 and 1.
    const V first0 = sample(0), first1 = sample(1);
    pair(0, first0, first1, sample(2), sample(3));
    // Inside, samples 2k+2 and 2k+3 come from coefficients k-1, k and k+1: steps [from, to),
    // 1 <= from, to <= m - 4, the first two samples from `sample` (made the same way).
    auto inside = [&](int32_t from, int32_t to) {
        if (from >= to) return;
        V x0 = sample(2 * from), x1 = sample(2 * from + 1);
        V before = at(from - 1), now = at(from);
        for (int32_t k = from; k < to; ++k) {
            const V after = at(k + 1);
            const V x2 = Ops::Add(Ops::Mul(before, h3), Ops::Mul(now, h1));
            const V x3 = Ops::Add(Ops::Mul(now, h2), Ops::Mul(after, h0));
            pair(k, x0, x1, x2, x3);
            x0 = x2;
            x1 = x3;
            before = now;
            now = after;
        }
    };
    const int32_t prefixEnd = wanted.prefix < m - 4 ? wanted.prefix : m - 4;
    inside(1, prefixEnd);
    const int32_t suffixStart = wanted.suffixFrom > prefixEnd ? wanted.suffixFrom : prefixEnd;
    inside(suffixStart > 1 ? suffixStart : 1, m - 4);
    // The last steps read the synthesis's edge samples.
    for (int32_t k = m - 4; k <= m - 2; ++k) {
        if (wanted(k)) {
            pair(k, sample(2 * k), sample(2 * k + 1), sample(2 * k + 2), sample(2 * k + 3));
        }
    }
    pair(m - 1, sample(2 * m - 2), sample(2 * m - 1), first0, first1);
}

// AnalyzeAsSse of x (n = 2m samples) followed by SynthesizeLowShiftedThenAnalyzeAsSse of its
// smooth half, the smooth coefficients fed to the second as they come instead of going through
// a buffer: the first analysis's detail coefficients go to firstDetail, the second's smooth
// and detail ones to secondSmooth and secondDetail (m rows each, secondStride floats apart), by
// the same operations as the two calls. `first` and `second` say which coefficients of each are
// wanted (the first analysis's smooth ones [0, first.prefix) and its last twelve must cover what is
// wanted of the second). The second's bands may lie over x, interleaved (rows 2k and 2k+1) or the
// detail band over x's first m rows: step k of the second writes its rows only after every sample
// there has been read. m a multiple of 4, at least 32.
template <class Ops>
void AnalyzeThenSynthesizeLowShiftedThenAnalyzeAsSse(const float* x, int32_t m, float* firstDetail,
                                                     float* secondSmooth, float* secondDetail,
                                                     int32_t secondStride, Wanted first,
                                                     Wanted second) {
    using V = typename Ops::Vec;
    constexpr int32_t L = Ops::kLanes;
    const int32_t n = 2 * m;
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    const V minusH0 = Ops::Set1(-kH0), minusH2 = Ops::Set1(-kH2);
    auto sampleAt = [&](int32_t i) { return Ops::Load(x + i * L); };
    // Step k of the first analysis (AnalyzeStepAsSse's operations): stores its detail
    // coefficient and gives its smooth one.
    auto firstStep = [&](int32_t k, V x0, V x1, V x2, V x3) {
        V d = Ops::Add(Ops::Mul(x1, minusH2), Ops::Mul(x0, h3));
        d = Ops::Add(d, Ops::Mul(x3, minusH0));
        d = Ops::Add(d, Ops::Mul(x2, h1));
        Ops::Store(firstDetail + k * L, d);
        V a = Ops::Add(Ops::Mul(x0, h0), Ops::Mul(x1, h1));
        a = Ops::Add(a, Ops::Mul(x2, h2));
        return Ops::Add(a, Ops::Mul(x3, h3));
    };
    auto firstAt = [&](int32_t k) {
        return firstStep(k, sampleAt(2 * k), sampleAt(2 * k + 1), sampleAt(2 * k + 2),
                         sampleAt(2 * k + 3));
    };
    // The end of the first analysis first, while x is whole: its last step wraps to x's first
    // two samples, and the second reads these coefficients from its first step on.
    const int32_t tailFrom = m - 12;
    V tail[12];
    for (int32_t k = tailFrom; k < m - 1; ++k) tail[k - tailFrom] = firstAt(k);
    tail[m - 1 - tailFrom] =
        firstStep(m - 1, sampleAt(n - 2), sampleAt(n - 1), sampleAt(0), sampleAt(1));
    const V smooth0 = firstAt(0), smooth1 = firstAt(1);
    // The first analysis's smooth coefficient j where the second reads it outside its loop.
    auto smoothAt = [&](int32_t j) {
        if (j == 0) return smooth0;
        if (j == 1) return smooth1;
        return tail[j - tailFrom];  // j >= tailFrom there
    };
    // Sample i of the low-shifted synthesis.
    auto sample = [&](int32_t i) { return LowShiftedSample<Ops>(smoothAt, m, i, h0, h1, h2, h3); };
    // Step k of the second analysis (AnalyzeStepAsSse's operations).
    auto secondStep = [&](int32_t k, V x0, V x1, V x2, V x3) {
        V a = Ops::Add(Ops::Mul(x0, h0), Ops::Mul(x1, h1));
        a = Ops::Add(a, Ops::Mul(x2, h2));
        a = Ops::Add(a, Ops::Mul(x3, h3));
        V d = Ops::Add(Ops::Mul(x1, minusH2), Ops::Mul(x0, h3));
        d = Ops::Add(d, Ops::Mul(x3, minusH0));
        d = Ops::Add(d, Ops::Mul(x2, h1));
        Ops::Store(secondSmooth + k * secondStride, a);
        Ops::Store(secondDetail + k * secondStride, d);
    };
    const V second0 = sample(0), second1 = sample(1);
    secondStep(0, second0, second1, sample(2), sample(3));
    // Inside, step k of the second reads samples 2k .. 2k+3, made from smooth coefficients
    // k-1, k and k+1 of the first; step k+1 of the first makes the last of them, reading x up
    // to sample 2k+5, while step k of the second writes row k of secondDetail.
    const int32_t prefixEnd = second.prefix < m - 4 ? second.prefix : m - 4;
    {
        V x0 = sample(2), x1 = sample(3);
        V before = smooth0, now = smooth1;
        int32_t k = 1;
        for (; k < prefixEnd; ++k) {
            const V after = firstAt(k + 1);
            const V x2 = Ops::Add(Ops::Mul(before, h3), Ops::Mul(now, h1));
            const V x3 = Ops::Add(Ops::Mul(now, h2), Ops::Mul(after, h0));
            secondStep(k, x0, x1, x2, x3);
            x0 = x2;
            x1 = x3;
            before = now;
            now = after;
        }
        // The rest of the first analysis's wanted steps before its tail.
        for (int32_t j = k + 1 > 2 ? k + 1 : 2; j < tailFrom && j < first.prefix; ++j) firstAt(j);
    }
    // The second's other wanted steps, from the tail (made as above).
    for (int32_t k = prefixEnd > 1 ? prefixEnd : 1; k <= m - 2; ++k) {
        if (second(k)) {
            secondStep(k, sample(2 * k), sample(2 * k + 1), sample(2 * k + 2), sample(2 * k + 3));
        }
    }
    secondStep(m - 1, sample(2 * m - 2), sample(2 * m - 1), second0, second1);
}

// ---- The scalar level's arithmetic ---------------------------------------------------------
// Each output is its four (or two) products summed in double in the reference's order and
// rounded once to single precision.

template <class Ops>
void AnalyzeAsReference(const float* x, int32_t n, float* destination) {
    constexpr int32_t L = Ops::kLanes;
    const int32_t m = n / 2;
    auto at = [&](int32_t i) { return Ops::Load(x + i * L); };
    auto pair = [&](int32_t k, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
        const auto x0 = at(i0), x1 = at(i1), x2 = at(i2), x3 = at(i3);
        Ops::Store(destination + k * L, Ops::Sum4Double(kH0, x0, kH1, x1, kH2, x2, kH3, x3));
        Ops::Store(destination + (m + k) * L,
                   Ops::Sum4Double(kH3, x0, -kH2, x1, kH1, x2, -kH0, x3));
    };
    for (int32_t k = 0; k < m - 1; ++k) pair(k, 2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 3);
    pair(m - 1, n - 2, n - 1, 0, 1);
}

// AnalyzeAsReference's approximation outputs alone.
template <class Ops>
void AnalyzeSmoothAsReference(const float* x, int32_t n, float* destination) {
    constexpr int32_t L = Ops::kLanes;
    const int32_t m = n / 2;
    auto at = [&](int32_t i) { return Ops::Load(x + i * L); };
    auto smooth = [&](int32_t k, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
        Ops::Store(destination + k * L,
                   Ops::Sum4Double(kH0, at(i0), kH1, at(i1), kH2, at(i2), kH3, at(i3)));
    };
    for (int32_t k = 0; k < m - 1; ++k) smooth(k, 2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 3);
    smooth(m - 1, n - 2, n - 1, 0, 1);
}

template <class Ops>
void SynthesizeAsReference(const float* a, const float* d, int32_t m, float* y) {
    constexpr int32_t L = Ops::kLanes;
    auto samples = [&](int32_t j, int32_t before) {
        const auto aj = Ops::Load(a + j * L), aBefore = Ops::Load(a + before * L);
        const auto dj = Ops::Load(d + j * L), dBefore = Ops::Load(d + before * L);
        Ops::Store(y + 2 * j * L, Ops::Sum4Double(kH0, aj, kH2, aBefore, kH3, dj, kH1, dBefore));
        Ops::Store(y + (2 * j + 1) * L,
                   Ops::Sum4Double(kH1, aj, kH3, aBefore, -kH2, dj, -kH0, dBefore));
    };
    samples(0, m - 1);
    for (int32_t j = 1; j < m; ++j) samples(j, j - 1);
}

template <class Ops>
void AnalyzeLowShiftedAsReference(const float* x, int32_t n, float* destination) {
    constexpr int32_t L = Ops::kLanes;
    const int32_t m = n / 2;
    auto at = [&](int32_t i) { return Ops::Load(x + i * L); };
    auto coefficient = [&](int32_t k, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
        Ops::Store(destination + k * L,
                   Ops::Sum4Double(kH0, at(i0), kH1, at(i1), kH2, at(i2), kH3, at(i3)));
    };
    for (int32_t k = 0; k < m - 2; ++k) {
        coefficient(k, 2 * k + 1, 2 * k + 2, 2 * k + 3, 2 * k + 4);
    }
    coefficient(m - 2, n - 3, n - 2, n - 1, 0);
    coefficient(m - 1, n - 1, 0, 1, 2);
}

template <class Ops>
void SynthesizeLowShiftedAsReference(const float* a, int32_t m, float* y) {
    constexpr int32_t L = Ops::kLanes;
    auto at = [&](int32_t j) { return Ops::Load(a + j * L); };
    // y[2j+1] = h0 a[j] + h2 a[j-1], y[2j] = h1 a[j-1] + h3 a[j-2], indices modulo m.
    auto sample = [&](int32_t i, float c0, int32_t j0, float c1, int32_t j1) {
        Ops::Store(y + i * L, Ops::Sum2Double(c0, at(j0), c1, at(j1)));
    };
    sample(0, kH1, m - 1, kH3, m - 2 < 0 ? m - 2 + m : m - 2);
    sample(1, kH0, 0, kH2, m - 1);
    for (int32_t j = 1; j < m; ++j) {
        sample(2 * j, kH1, j - 1, kH3, j - 2 < 0 ? j - 2 + m : j - 2);
        sample(2 * j + 1, kH0, j, kH2, j - 1);
    }
}

// ---- Suppression ---------------------------------------------------------------------------

// The sign tests of a pair of coefficients, from what each coefficient's own sign is taken to
// be. Both are symmetric in the pair.

// The SSE form's: the sign bit of x ^ y (a zero counts by its sign bit).
template <class Ops>
struct SignBitPairs {
    using V = typename Ops::Vec;
    using Signs = V;  // the coefficient itself
    static Signs Of(V x) { return x; }
    static typename Ops::Mask Differ(Signs a, Signs b) { return Ops::SignSet(Ops::Xor(a, b)); }
    static typename Ops::Mask Agree(Signs a, Signs b) { return Ops::SignClear(Ops::Xor(a, b)); }
};

// The reference form's: by comparison with zero (a zero has no sign, so it neither differs from
// nor agrees with anything).
template <class Ops>
struct ComparedSignPairs {
    using V = typename Ops::Vec;
    using M = typename Ops::Mask;
    struct Signs {
        M positive, negative;
    };
    static Signs Of(V x) {
        const V zero = Ops::Set1(0.0f);
        return Signs{Ops::Greater(x, zero), Ops::Less(x, zero)};
    }
    static M Differ(Signs a, Signs b) {
        return Ops::MaskOr(Ops::MaskAnd(a.positive, b.negative),
                           Ops::MaskAnd(a.negative, b.positive));
    }
    static M Agree(Signs a, Signs b) {
        return Ops::MaskOr(Ops::MaskAnd(a.positive, b.positive),
                           Ops::MaskAnd(a.negative, b.negative));
    }
};

// A coefficient becomes +0.0 where the forward pattern (k <= n-5) or the backward one (k >= 4)
// holds, judged on the band as it was on entry. The forward pattern at k is four tests of the
// pairs (k, k+d), d = 1..4, and the backward pattern at k+d tests the same pairs from the other
// end; the sign tests are symmetric and |y - x| and |x - y| are the same number, so each pair
// is tested once and serves both. Pair tests: d = 1 signs differ and |difference| <
// threshold3, d = 2 signs agree and < threshold2, d = 3 signs differ, d = 4 signs agree and <
// threshold1.
//
// Step k tests the pairs ending at k: together they are the backward pattern at k, and the
// pair (k-4, k) completes the forward pattern at k-4, whose result is then stored (nothing
// reads it again). The last four coefficients have no forward pattern, the first four no
// backward one.
template <class Ops, template <class> class Pairs>
void SuppressByPairs(int32_t n, float* lines, float threshold1, float threshold2,
                     float threshold3) {
    using V = typename Ops::Vec;
    using M = typename Ops::Mask;
    using P = Pairs<Ops>;
    using S = typename P::Signs;
    constexpr int32_t L = Ops::kLanes;
    float* d = lines + n * L;
    const V t1 = Ops::Set1(threshold1), t2 = Ops::Set1(threshold2), t3 = Ops::Set1(threshold3);
    auto close = [](V earlier, V later, V threshold) {
        return Ops::Less(Ops::Abs(Ops::Sub(later, earlier)), threshold);
    };

    // x[4 - a]: the coefficient a steps back (as on entry), s[4 - a] its signs. p1[a]: the pair
    // test of distance 1 ending a+1 steps back, and so on; backward[a] the backward pattern a+1
    // steps back.
    V x[5];
    S s[5];
    M p1[3], p2[2], p3[1], backward[4];
    for (int32_t a = 0; a < 4; ++a) backward[a] = Ops::NoLanes();
    for (int32_t a = 0; a < 3; ++a) p1[a] = Ops::NoLanes();
    for (int32_t a = 0; a < 2; ++a) p2[a] = Ops::NoLanes();
    p3[0] = Ops::NoLanes();
    for (int32_t a = 0; a < 5; ++a) {
        x[a] = Ops::Set1(0.0f);
        s[a] = P::Of(x[a]);
    }

    auto step = [&](int32_t k, auto inside) {
        constexpr bool kInside = decltype(inside)::value;  // k >= 4
        for (int32_t a = 0; a < 4; ++a) {
            x[a] = x[a + 1];
            s[a] = s[a + 1];
        }
        x[4] = Ops::Load(d + k * L);
        s[4] = P::Of(x[4]);
        const V now = x[4];
        const S signs = s[4];
        // Pairs reaching before the band's start do not exist: their tests are false.
        const M q1 = kInside || k >= 1 ? Ops::MaskAnd(P::Differ(s[3], signs), close(x[3], now, t3))
                                       : Ops::NoLanes();
        const M q2 = kInside || k >= 2 ? Ops::MaskAnd(P::Agree(s[2], signs), close(x[2], now, t2))
                                       : Ops::NoLanes();
        const M q3 = kInside || k >= 3 ? P::Differ(s[1], signs) : Ops::NoLanes();
        const M q4 =
            kInside ? Ops::MaskAnd(P::Agree(s[0], signs), close(x[0], now, t1)) : Ops::NoLanes();
        if (kInside) {
            const M forward = Ops::MaskAnd(Ops::MaskAnd(q4, p3[0]), Ops::MaskAnd(p2[1], p1[2]));
            Ops::Store(d + (k - 4) * L, Ops::ZeroWhere(Ops::MaskOr(forward, backward[3]), x[0]));
        }
        for (int32_t a = 3; a > 0; --a) backward[a] = backward[a - 1];
        backward[0] = Ops::MaskAnd(Ops::MaskAnd(q1, q2), Ops::MaskAnd(q3, q4));
        p1[2] = p1[1];
        p1[1] = p1[0];
        p1[0] = q1;
        p2[1] = p2[0];
        p2[0] = q2;
        p3[0] = q3;
    };
    for (int32_t k = 0; k < 4; ++k) step(k, std::false_type{});
    for (int32_t k = 4; k < n; ++k) step(k, std::true_type{});
    for (int32_t a = 0; a < 4; ++a) {
        Ops::Store(d + (n - 4 + a) * L, Ops::ZeroWhere(backward[3 - a], x[1 + a]));
    }
}

// ---- Gathering and spreading ---------------------------------------------------------------

// Samples from..length-1 of every lane: the part no block form covered, then the zeros.
template <int32_t L>
void GatherLinesFrom(int32_t from, LumaLines lines, int32_t lineCount, int32_t samples,
                     int32_t length, float* batch) {
    for (int32_t i = from; i < samples; ++i) {
        float* row = batch + i * L;
        for (int32_t l = 0; l < lineCount; ++l) {
            row[l] = static_cast<float>(lines.first[l * lines.lineStep + i * lines.sampleStep]);
        }
        for (int32_t l = lineCount; l < L; ++l) row[l] = 0.0f;
    }
    const int32_t zeroFrom = from > samples ? from : samples;
    if (zeroFrom < length) {
        std::memset(batch + zeroFrom * L, 0, sizeof(float) * L * (length - zeroFrom));
    }
}

template <int32_t L>
void SpreadLinesFrom(int32_t from, const float* batch, int32_t lineCount, int32_t samples,
                     float* lines, ptrdiff_t lineStride) {
    for (int32_t l = 0; l < lineCount; ++l) {
        for (int32_t i = from; i < samples; ++i) lines[l * lineStride + i] = batch[i * L + l];
    }
}

template <int32_t L>
void GatherFloatLinesFrom(int32_t from, const float* first, ptrdiff_t lineStride, int32_t lineCount,
                          int32_t samples, float* batch) {
    for (int32_t i = from; i < samples; ++i) {
        float* row = batch + i * L;
        for (int32_t l = 0; l < lineCount; ++l) row[l] = first[l * lineStride + i];
        for (int32_t l = lineCount; l < L; ++l) row[l] = 0.0f;
    }
}

}  // namespace
}  // namespace venthra
