// The write-back's rule one pixel at a time, and how the decisions of lines written in order
// follow from each line's two possible ones. Shared by the vector write-back files, which fall
// back on these where a filtered sample is beyond what their conversions take.
// Internal linkage throughout: each file keeps its own copy, built for its own instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernels/line_write_back.h"
#include "kernels/luma_sample.h"

namespace venthra {
namespace {

inline bool TakesFiltered(int32_t v, int32_t previous, int32_t next, int32_t before, int32_t after,
                          int32_t spatial, int32_t temporal) {
    return std::abs(v - previous) > temporal && std::abs(v - next) > temporal &&
           (std::abs(v - before) > spatial || std::abs(v - after) > spatial);
}

inline void WriteBackPixel(const WriteBackLines& l, ptrdiff_t pixelStep, int32_t j,
                           const float* filtered, int32_t spatial, int32_t temporal) {
    const ptrdiff_t at = j * pixelStep;
    if (TakesFiltered(l.line[at], l.previous[at], l.next[at], l.before[at], l.after[at], spatial,
                      temporal)) {
        l.line[at] = LumaFromSample(filtered[j]);
    }
}

// Line firstLine + l's filtered sample in a batch layout of `lanes` lanes.
inline float FilteredOfLine(const float* filtered, ptrdiff_t batchStride, int32_t lanes,
                            int32_t l) {
    return filtered[l / lanes * batchStride + l % lanes];
}

// The across write-back line after line, as the per-line pass makes it.
inline void WriteBackAcrossLineByLine(int16_t* current, const int16_t* previous,
                                      const int16_t* next, ptrdiff_t pixelStep,
                                      const float* filtered, ptrdiff_t batchStride, int32_t lanes,
                                      int32_t firstLine, int32_t lastLine, int32_t lineCount,
                                      int32_t spatial, int32_t temporal) {
    for (int32_t i = firstLine; i <= lastLine; ++i) {
        // The first line has no line before it and the last none after it: both comparisons
        // then use the one line that exists.
        const int32_t before = i == 0 ? i + 1 : i - 1;
        const int32_t after = i == lineCount - 1 ? before : i + 1;
        if (TakesFiltered(current[i * pixelStep], previous[i * pixelStep], next[i * pixelStep],
                          current[before * pixelStep], current[after * pixelStep], spatial,
                          temporal)) {
            current[i * pixelStep] =
                LumaFromSample(FilteredOfLine(filtered, batchStride, lanes, i - firstLine));
        }
    }
}

// Line i's decision depends on line i-1's only through the line before it: it is one bit if
// line i-1 keeps its value and another if line i-1 takes its new one. `kept` and `taken` hold
// those bits for 64 lines; the decisions follow from the first line's with a parallel prefix
// over the four maps a bit can go through (constant 0, constant 1, identity, negation).
inline uint64_t SettleDecisions(uint64_t kept, uint64_t taken, bool lineBeforeTook) {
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

// At the image's edges, a block of `lines` lines starting at line i (pixels kStep elements
// apart) reads lines i-1 .. i+lines of the image and i .. i+lines-1 of the neighbouring frames
// through these copies, in which a line outside the image reads as 0 (and decides nothing).
template <int32_t lines, ptrdiff_t kStep>
struct EdgeLineCopies {
    int16_t around[(lines + 2) * kStep];
    int16_t previous[lines * kStep];
    int16_t next[lines * kStep];

    void Fill(const int16_t* current, const int16_t* previousFrame, const int16_t* nextFrame,
              int32_t i, int32_t lineCount) {
        for (int16_t& v : around) v = 0;
        for (int16_t& v : previous) v = 0;
        for (int16_t& v : next) v = 0;
        for (int32_t k = 0; k < lines + 2; ++k) {
            const int32_t line = i - 1 + k;
            if (line >= 0 && line < lineCount) around[k * kStep] = current[line * kStep];
        }
        for (int32_t k = 0; k < lines && i + k < lineCount; ++k) {
            previous[k * kStep] = previousFrame[(i + k) * kStep];
            next[k * kStep] = nextFrame[(i + k) * kStep];
        }
    }
};

}  // namespace
}  // namespace venthra
