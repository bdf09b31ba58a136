// Batch forms of the line kernels: several independent lines at once, one line per lane. A
// batch of `lanes` lines of n samples is interleaved: sample i of line l sits at
// batch[i * lanes + l], so one vector holds the same sample of every line and each lane runs
// exactly the arithmetic of its own line.
//
// Every set reproduces one per-line level bit for bit, lane by lane: the wide sets give what the
// SSE level gives (the same float operations in the same order for every output, double where
// the SSE shifted kernels compute their edge outputs in double, and the same sign of every zero
// the SSE suppression makes), the scalar batch set what the scalar level gives. Lanes beyond
// the real lines of a partial batch may hold anything; they never reach another lane.
//
// Only x86-64 Linux builds have these sets: they need AVX2 or AVX-512, which the 32-bit builds
// never assume, and mingw cannot keep the stack aligned for 32-byte spills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_set.h"

#if defined(__x86_64__) && !defined(_WIN32)
#define VENTHRA_HAS_BATCH_KERNELS 1
#endif

namespace venthra {

// Lengths below count whole lines (n samples, or m = n / 2 coefficients of half a line), as in
// the per-line kernels; buffers hold n * lanes (or m * lanes) floats. No buffer needs any
// particular alignment (rows of lanes on the vector size run fastest), and sources and
// destinations never overlap.

// In place on the detail halves of the batch: band sample k of line l is
// lines[(count + k) * lanes + l]. Count a multiple of 4, at least 8 (the passes: 512). The
// lower half is neither read nor written. Needs no scratch: the tests read the band as it was
// on entry, kept in registers until no later test needs it.
using BatchSuppressDotPatternFn = void (*)(int32_t count, float* lines, float threshold0,
                                           float threshold1, float threshold2);
// n a multiple of 4, at least 8 (the SSE contract; the scalar batch set takes any even n >= 2).
using BatchD4AnalyzeFn = void (*)(const float* source, int32_t n, float* destination);
// half even, at least 4 (scalar batch set: half >= 1).
using BatchD4SynthesizeFn = void (*)(const float* approximation, const float* detail, int32_t half,
                                     float* destination);
// n a multiple of 8, at least 16 (scalar batch set: even n >= 4). Writes destination[0 .. n/2)
// lane rows only.
using BatchD4AnalyzeLowShiftedFn = void (*)(const float* source, int32_t n, float* destination);
// half even, at least 6 (scalar batch set: half >= 2).
using BatchD4SynthesizeLowShiftedFn = void (*)(const float* approximation, int32_t half,
                                               float* destination);

// The luma of several lines of an image: sample i of line l at first[l * lineStep +
// i * sampleStep], in int16 elements. Rows of a plane have sampleStep 1; columns lineStep 1.
struct LumaLines {
    const int16_t* first;
    ptrdiff_t lineStep;
    ptrdiff_t sampleStep;
};

// Fills batch[0 .. length * lanes) from lineCount (1 .. lanes) lines of `samples` luma each:
// every luma value exactly as a float, then zeros up to `length` samples, and zeros in every
// lane past lineCount. samples <= length. Rows (sample step 1) go through block transposes,
// columns (line step 1) are copied sample row by sample row.
using GatherLinesFn = void (*)(LumaLines lines, int32_t lineCount, int32_t samples, int32_t length,
                               float* batch);
// The first `samples` samples of lines 0 .. lineCount-1 of the batch, each into its own line:
// line l sample i to lines[l * lineStride + i]. Nothing else is written.
using SpreadLinesFn = void (*)(const float* batch, int32_t lineCount, int32_t samples, float* lines,
                               ptrdiff_t lineStride);

// Fills batch[0 .. samples * lanes) from lineCount (1 .. lanes) float lines, line l starting at
// first + l * lineStride, with zeros in every lane past lineCount: the float form of
// GatherLines, for lines already on the filter's scale.
using GatherFloatLinesFn = void (*)(const float* first, ptrdiff_t lineStride, int32_t lineCount,
                                    int32_t samples, float* batch);

// The line pass's write-back, vectorised: the same decisions and the same values as the
// per-pixel loop. A pixel takes its filtered value when it differs from both neighbouring frames
// by more than `temporal` and from the line before or after by more than `spatial`; the
// filtered value becomes luma by LumaFromSample.
struct WriteBackLines {
    int16_t* line;            // the line being written
    const int16_t* before;    // the line before it (as this pass left it) ...
    const int16_t* after;     // ... and after it, in the current image
    const int16_t* previous;  // the same line in the previous frame
    const int16_t* next;      // and in the next frame
};

// The pixels of a line lie pixelStep int16 elements apart in every image: 1 in 16-bit planes, 3
// in the host's pixel records (luma and two chroma). The entries take only these two steps.

// One line's pixels first..last: pixel j is line[j * pixelStep] (and likewise in the other
// lines), its filtered sample filtered[j].
using WriteBackAlongFn = void (*)(const WriteBackLines& lines, ptrdiff_t pixelStep, int32_t first,
                                  int32_t last, const float* filtered, int32_t spatial,
                                  int32_t temporal);

// The pixels of one sample position in lines firstLine..lastLine of an image of lineCount
// (at least 2) lines, where line i's pixel is current[i * pixelStep] (columns of an image), the
// same pixel in the neighbouring frames previous[i * pixelStep] and next[i * pixelStep]. The
// filtered samples come in the batch layout of the set the entry belongs to, at that sample
// position: line firstLine + l's is filtered[l / lanes * batchStride + l % lanes], every batch
// a full row of lanes even where its last lines do not exist. The lines are decided in order,
// each seeing what the one before it wrote, as the per-line write-back does.
// Several sample positions are taken in one call (`positions`): position k's pixels start
// k * positions.current (previous, next) elements on, its samples k * lanes floats on. The
// positions are independent of each other (a decision reads only its own position), so an
// entry may interleave them as it likes.
struct AcrossPositions {
    int32_t count;
    ptrdiff_t current, previous, next;  // element steps from one position to the next
};
using WriteBackAcrossFn = void (*)(int16_t* current, const int16_t* previous, const int16_t* next,
                                   ptrdiff_t pixelStep, const AcrossPositions& positions,
                                   const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                                   int32_t lastLine, int32_t lineCount, int32_t spatial,
                                   int32_t temporal);

// Rows of 16-bit planes written back straight from the batch the filter left them in: lane l
// of the first lineCount lanes is the filtered line whose pixels and neighbours lines[l] names
// (pixels one element apart), taken in lane order. The same pixels as WriteBackAlong of each
// lane's spread line, lane after lane: a decision reads only its own position of the lines
// around it, so the lanes may go position block by position block, each block in lane order.
using WriteBackRowsFn = void (*)(const WriteBackLines* lines, int32_t lineCount, int32_t first,
                                 int32_t last, const float* batch, int32_t spatial,
                                 int32_t temporal);

// D4SynthesizeLowShifted of `approximation` (half coefficients) and then D4Analyze of the 2 *
// half samples it makes, without storing them anywhere: the same outputs as the two calls. half
// even, at least 6.
using BatchD4SynthesizeLowShiftedThenAnalyzeFn = void (*)(const float* approximation, int32_t half,
                                                          float* destination);

// The whole filter of a batch of lines as the batched line pass runs it: D4Analyze of `a`
// (length samples) into b, D4SynthesizeLowShiftedThenAnalyze of b's smooth half into a,
// SuppressDotPattern of both detail halves, D4Synthesize of a and D4AnalyzeLowShifted of what
// it makes into b, D4Synthesize of b into destination. Only destination's samples [0, needed) are
// made (as those four calls make them, and perhaps sample `needed`); a and b are overwritten, and
// destination (length * lanes floats) is a or overlaps neither. length a multiple of 32, 64 ..
// 1024; 1 <= needed <= length.
using BatchFilterLinesFn = void (*)(int32_t length, int32_t needed, float* a, float* b,
                                    float threshold0, float threshold1, float threshold2,
                                    float* destination);

struct BatchKernelSet {
    int32_t lanes;
    BatchSuppressDotPatternFn SuppressDotPattern;
    BatchD4AnalyzeFn D4Analyze;
    BatchD4SynthesizeFn D4Synthesize;
    BatchD4AnalyzeLowShiftedFn D4AnalyzeLowShifted;
    BatchD4SynthesizeLowShiftedFn D4SynthesizeLowShifted;
    GatherLinesFn GatherLines;
    SpreadLinesFn SpreadLines;
    GatherFloatLinesFn GatherFloatLines;
    // The temporal pass's per-pixel stages, giving the reference forms' values (which every
    // level's per-pixel entries give) with more pixels per instruction.
    TemporalDetailRowFn TemporalDetailRow;
    RebuildCurrentRowFn RebuildCurrentRow;
    WriteBackAlongFn WriteBackAlong;
    WriteBackAcrossFn WriteBackAcross;
    // The two transforms where one half is not needed, for the temporal pass's column low-pass
    // (null where a set has none; D4Analyze and D4Synthesize then serve, with a cleared detail
    // half): D4Analyze's smooth half alone (destination[0 .. n/2) lane rows, the same values),
    // and D4Synthesize of a detail half that is +0 throughout, without one to read. The scalar
    // batch set's take the scalar contract's lengths (n >= 4, half >= 2).
    BatchD4AnalyzeFn D4AnalyzeSmooth;
    BatchD4SynthesizeLowShiftedFn D4SynthesizeSmooth;
    // Null where a set has none: the rows are then spread and written back line by line.
    WriteBackRowsFn WriteBackRows;
    // Null where a set has none: the samples then go through a buffer.
    BatchD4SynthesizeLowShiftedThenAnalyzeFn D4SynthesizeLowShiftedThenAnalyze;
    // Null where a set has none: the kernels above then run one by one, over whole lines.
    BatchFilterLinesFn FilterLines;
};

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// The SSE level's results, 8 lines at once; needs AVX2.
extern const BatchKernelSet kAvx2BatchKernels;
// The SSE level's results, 16 lines at once; needs AVX-512F, BW and VL.
extern const BatchKernelSet kAvx512BatchKernels;
// The scalar level's results, 4 lines at once in double; needs AVX2.
extern const BatchKernelSet kScalarBatchKernels;
#endif

}  // namespace venthra
