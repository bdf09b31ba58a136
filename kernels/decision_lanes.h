// The decision's row kernels written once for every lane width, and the measures they make.
// `L` supplies a vector of lanes of 32-bit integers (V, with + - * >> and Abs, Max, Min), its
// loads and stores; each kernel runs whole vectors along the row and its last samples one at a
// time (ScalarLanes, whose instances are the reference forms). Every operation is exact 32-bit
// integer arithmetic, so every lane width gives the same values.
//
// Included by the reference file and by each instruction set's file. Everything here has
// internal linkage, so no copy built for one set can stand in for another file's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kernels/decision_rows.h"

namespace venthra {
namespace {

inline int32_t Abs(int32_t v) {
    return std::abs(v);
}
inline int32_t Max(int32_t a, int32_t b) {
    return std::max(a, b);
}
inline int32_t Min(int32_t a, int32_t b) {
    return std::min(a, b);
}

struct ScalarLanes {
    static constexpr int32_t kLanes = 1;
    using V = int32_t;
    static V Splat(int32_t v) { return v; }
    static V Load(const int32_t* p) { return *p; }
    static V LoadLuma(const int16_t* p) { return *p; }
    static V LoadShare(const uint8_t* p) { return *p; }
    static void Store(int32_t* p, V v) { *p = v; }
    static void StoreLuma(int16_t* p, V v) { *p = static_cast<int16_t>(static_cast<uint16_t>(v)); }
    static void StoreShare(uint8_t* p, V v) { *p = static_cast<uint8_t>(v); }
};

// ---- The measures ------------------------------------------------------------------------------
//
// Two measures of each pixel, each summed over the square of seven by seven pixels around it:
//   gain: the temporal pass's change at the dots' frequencies (the change less its low part
//     along the row), less its low part: what taking the change removes of dot crawl;
//   motion: the larger of how the input's low part changes from frame N-1 to frame N+1, at
//     half weight, and how the current frame's low part stands off the mean of its neighbours'.
// The input's low part is its row low-pass summed over four lines, which passes neither
// system's dots: as the line-to-line phase of the dots moves on by half a cycle (NTSC) or by a
// quarter or three quarters (PAL's two colour components), four lines take them out as the row
// filter did. So neither NTSC's dots (the same in frames N-1 and N+1) nor PAL's (opposite
// there) count as motion. The low-pass is linear, so the low part of a difference of frames is
// the difference of their low parts. The measures are in units of 96 luma steps: the row
// filter gives twelve times the mean, the four lines four times that, and the doublings below
// make it 96 (next - previous, at half weight, is not doubled). The score is the gain less 13/8
// of the motion.
//
// The temporal pass mixes the three frames as about 0.30 cur + 0.30 prev + 0.40 next where it
// acts, so what it does to a moving picture follows 2cur - prev - next far more than
// next - prev: a steady pan changes next - prev a lot and is harmed little. next - prev at half
// weight cleaned the pans and saturated scenes by 0.5-1.5 dB more than at full weight; at a
// quarter the clean moving shapes were harmed by up to 20 dB.

// How much a unit of motion counts against a unit of the change's dots, in eighths. The score
// is spread along the row before it gives a share (ShareRow), which takes the change up to two
// pixels closer to moving edges; the weight holds the harm that does on clean moving pictures
// to what the line passes alone do: with the square and ramp of core/adaptive_blend.cpp, 13
// changes the clean moving shapes by up to 2.8 dB more than the line passes do, 12 by 3.1 dB,
// 14 leaves 1.4 dB more dots summed over the moving scenes.
constexpr int32_t kMotionWeightEighths = 13;

template <class V>
V MotionAlong(V previous, V next) {
    return next - previous;
}
template <class V>
V MotionAcross(V previous, V current, V next) {
    return 2 * current - previous - next;
}
// From the low-passed differences summed over the four lines.
template <class V>
V MotionMeasure(V along, V across) {
    return Max(Abs(along), Abs(across));
}
template <class V>
V GainMeasure(V change, V lowChange) {
    return 8 * (Abs(12 * change - lowChange) - Abs(lowChange));
}
template <class V>
V Score(V gain, V motion) {
    return gain - (motion >> 3) * kMotionWeightEighths;
}

// ---- Row kernels -------------------------------------------------------------------------------

// Runs body(lanes, x) on every whole vector of the row, then on its last samples one at a time.
template <class L, class Body>
inline void ForEachStep(int32_t width, Body&& body) {
    int32_t x = 0;
    if constexpr (L::kLanes > 1) {
        for (; x + L::kLanes <= width; x += L::kLanes) body(L{}, x);
    }
    for (; x < width; ++x) body(ScalarLanes{}, x);
}

// As ForEachStep, for kernels whose outputs are none of their inputs: the last whole vector
// overlaps the one before where the row's length asks for it (its samples are made again, the
// same), so that only rows shorter than a vector go one sample at a time.
template <class L, class Body>
inline void ForEachOverlappingStep(int32_t width, Body&& body) {
    int32_t x = 0;
    if constexpr (L::kLanes > 1) {
        if (width >= L::kLanes) {
            for (; x + L::kLanes <= width; x += L::kLanes) body(L{}, x);
            if (x < width) body(L{}, width - L::kLanes);
            return;
        }
    }
    for (; x < width; ++x) body(ScalarLanes{}, x);
}

// The row low-pass of decision_rows.h at a position, from sample(k), the sample k away.
template <class Sample>
inline auto LowPassAt(Sample&& sample) {
    const auto ones = sample(-3) + sample(2);
    const auto twos = sample(-2) + sample(1);
    const auto threes = sample(-1) + sample(0);
    return ones + 2 * (twos + threes) + threes;
}

template <class L>
void SlideMotionSumsOf(const InputRows& entering, const InputRows& leaving, int32_t width,
                       int32_t* along, int32_t* across) {
    const InputRows in = entering, out = leaving;
    ForEachStep<L>(width, [&](auto lanes, int32_t x) {
        using M = decltype(lanes);
        const auto pIn = M::LoadLuma(in.previous + x), cIn = M::LoadLuma(in.current + x),
                   nIn = M::LoadLuma(in.next + x);
        const auto pOut = M::LoadLuma(out.previous + x), cOut = M::LoadLuma(out.current + x),
                   nOut = M::LoadLuma(out.next + x);
        M::Store(along + x, M::Load(along + x) + (MotionAlong(pIn, nIn) - MotionAlong(pOut, nOut)));
        M::Store(across + x, M::Load(across + x) +
                                 (MotionAcross(pIn, cIn, nIn) - MotionAcross(pOut, cOut, nOut)));
    });
}

template <class L>
void ChangeRowOf(const int16_t* temporal, const int16_t* line, int32_t width, int32_t* change) {
    ForEachOverlappingStep<L>(width, [&](auto lanes, int32_t x) {
        using M = decltype(lanes);
        M::Store(change + x, M::LoadLuma(temporal + x) - M::LoadLuma(line + x));
    });
}

// The low-pass is linear, so the low-pass of the four lines' summed differences is the sum of
// their low-passes that the measures are defined on.
template <class L>
void MeasureRowOf(const int32_t* change, const int32_t* along, const int32_t* across, int32_t width,
                  const MeasureRows& out) {
    int32_t* const gain = out.gain;
    int32_t* const motion = out.motion;
    ForEachOverlappingStep<L>(width, [&](auto lanes, int32_t x) {
        using M = decltype(lanes);
        const auto lowPass = [&](const int32_t* row) {
            return LowPassAt([&](int32_t k) { return M::Load(row + x + k); });
        };
        M::Store(motion + x, MotionMeasure(lowPass(along), lowPass(across)));
        M::Store(gain + x, GainMeasure(M::Load(change + x), lowPass(change)));
    });
}

template <class L>
void SlideColumnSumsOf(int32_t* sums, const int32_t* entering, const int32_t* leaving,
                       int32_t width) {
    ForEachStep<L>(width, [&](auto lanes, int32_t x) {
        using M = decltype(lanes);
        M::Store(sums + x, M::Load(sums + x) + (M::Load(entering + x) - M::Load(leaving + x)));
    });
}

template <class L>
void ScoreRowOf(const int32_t* gainSums, const int32_t* motionSums, int32_t width, int32_t* score) {
    ForEachOverlappingStep<L>(width, [&](auto lanes, int32_t x) {
        using M = decltype(lanes);
        const auto squareSum = [&](const int32_t* sums) {
            const auto at = [&](int32_t k) { return M::Load(sums + x + k); };
            static_assert(kSquareRadius == 3);
            return (at(-3) + (at(-2) + at(-1))) + at(0) + ((at(1) + at(2)) + at(3));
        };
        M::Store(score + x, Score(squareSum(gainSums), squareSum(motionSums)));
    });
}

template <class L>
void ShareRowOf(const int32_t* score, int32_t width, ShareRamp ramp, uint8_t* taken) {
    const int32_t units = int32_t{1} << ramp.shift;
    ForEachOverlappingStep<L>(width, [&](auto lanes, int32_t x) {
        using M = decltype(lanes);
        const auto at = [&](int32_t k) { return M::Load(score + x + k); };
        static_assert(kScoreSpreadRadius == 2);
        const auto spread = Max(Max(Max(at(-2), at(-1)), Max(at(1), at(2))), at(0));
        const auto above = spread - M::Splat(ramp.start);
        const auto clamped = Min(Max(above, M::Splat(0)), M::Splat(units));
        M::StoreShare(taken + x, (clamped + M::Splat(units >> 7)) >> (ramp.shift - 6));
    });
}

template <class L>
void ComposeRowOf(const int16_t* line, const int16_t* temporal, const uint8_t* taken, int32_t width,
                  int16_t* out) {
    static_assert(kShareFull == 64);
    ForEachStep<L>(width, [&](auto lanes, int32_t x) {
        using M = decltype(lanes);
        const auto l = M::LoadLuma(line + x);
        const auto change = M::LoadLuma(temporal + x) - l;
        const auto part = change * M::LoadShare(taken + x) + M::Splat(kShareFull / 2);
        M::StoreLuma(out + x, l + (part >> 6));
    });
}

template <class L>
constexpr DecisionRowKernels DecisionRowsOf() {
    return {SlideMotionSumsOf<L>, ChangeRowOf<L>, MeasureRowOf<L>, SlideColumnSumsOf<L>,
            ScoreRowOf<L>,        ShareRowOf<L>,  ComposeRowOf<L>};
}

}  // namespace
}  // namespace venthra
