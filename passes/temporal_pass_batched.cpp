// The batched temporal pass. Every transform of the pass works on one row or one column of
// the detail image alone, so a batch of rows (or of columns) can be filtered together, one per
// lane, and each comes out as the per-line pass makes it. Rows reach the batch layout through
// block transposes; columns need none, since a plane row already holds one sample of every
// column of a block side by side.
#include "passes/temporal_pass_batched.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <cstring>

namespace venthra {
namespace {

constexpr int32_t kHalf = kLineLength / 2;

LumaRun ReadOnlyRow(const LumaView& view, int32_t y) {
    return LumaRun{&view.at(0, y), view.sampleStep};
}

float* PlaneRow(float* plane, int32_t y) {
    return plane + static_cast<intptr_t>(y) * kLineLength;
}

// The first 64-byte boundary at or after p, when `needed` floats still fit in the `capacity`
// floats from p; p itself otherwise.
float* CacheLineStart(float* p, int64_t needed, int64_t capacity) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const int64_t skip = static_cast<int64_t>((64 - address % 64) % 64 / sizeof(float));
    return needed + skip <= capacity ? p + skip : p;
}

struct Batches {
    float* a;
    float* b;
    float* work;
};

// One batch of columns `lanes` wide: rows 0 .. height-1 of a block of neighbouring columns
// (plane rows `stride` floats apart) in and out, zeros below. A fixed width lets the copies
// compile to a few vector moves instead of a call per row.
template <int32_t L>
void ColumnsIn(const float* block, ptrdiff_t stride, int32_t height, float* batch) {
    for (int32_t r = 0; r < height; ++r) {
        const float* source = block + r * stride;
        float* target = batch + r * L;
        for (int32_t l = 0; l < L; ++l) target[l] = source[l];
    }
    std::memset(batch + height * L, 0, sizeof(float) * L * (kLineLength - height));
}

template <int32_t L>
void ColumnsOut(const float* batch, int32_t height, float* block, ptrdiff_t stride) {
    for (int32_t r = 0; r < height; ++r) {
        const float* source = batch + r * L;
        float* target = block + r * stride;
        for (int32_t l = 0; l < L; ++l) target[l] = source[l];
    }
}

void CopyColumnsIn(int32_t lanes, const float* block, ptrdiff_t stride, int32_t height,
                   float* batch) {
    switch (lanes) {
        case 4:
            return ColumnsIn<4>(block, stride, height, batch);
        case 8:
            return ColumnsIn<8>(block, stride, height, batch);
        default:
            return ColumnsIn<16>(block, stride, height, batch);
    }
}

void CopyColumnsOut(int32_t lanes, const float* batch, int32_t height, float* block,
                    ptrdiff_t stride) {
    switch (lanes) {
        case 4:
            return ColumnsOut<4>(batch, height, block, stride);
        case 8:
            return ColumnsOut<8>(batch, height, block, stride);
        default:
            return ColumnsOut<16>(batch, height, block, stride);
    }
}

// The low-pass down 512 neighbouring columns (column c at columns[c], rows `stride` floats
// apart), a batch at a time: the same kernel sequence as one line of the line pass, with both
// detail bands cleared outright instead of searched for the dot pattern.
void SmoothColumns(const BatchKernelSet& k, const Batches& s, float* columns, ptrdiff_t stride,
                   int32_t height) {
    const int32_t lanes = k.lanes;
    const int32_t halfFloats = kHalf * lanes;
    for (int32_t first = 0; first < kHalf; first += lanes) {
        CopyColumnsIn(lanes, columns + first, stride, height, s.a);
        k.D4Analyze(s.a, kLineLength, s.b);
        k.D4SynthesizeLowShifted(s.b, kHalf, s.work);
        k.D4Analyze(s.work, kLineLength, s.a);
        std::memset(s.a + halfFloats, 0, sizeof(float) * halfFloats);
        std::memset(s.b + halfFloats, 0, sizeof(float) * halfFloats);
        k.D4Synthesize(s.a, s.a + halfFloats, kHalf, s.work);
        k.D4AnalyzeLowShifted(s.work, kLineLength, s.b);
        k.D4Synthesize(s.b, s.b + halfFloats, kHalf, s.a);
        CopyColumnsOut(lanes, s.a, height, columns + first, stride);
    }
}

}  // namespace

bool TemporalBatchesFit(int32_t height, int32_t lanes) {
    return int64_t{height} * kHalf >= 3 * int64_t{kLineLength} * lanes;
}

void RemoveTemporalDotsBatched(const LumaFrame& frame, const ProcessRegion& region,
                               const BatchKernelSet& k, const Workspace& workspace) {
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    const int32_t lanes = k.lanes;
    const int32_t halfFloats = kHalf * lanes;
    const int64_t batchFloats = int64_t{kLineLength} * lanes;
    float* planeA = workspace.planeA;
    // The row split's second detail band of row y, packed: the rest of planeB is free.
    float* bands = workspace.planeB;
    const int64_t packedFloats = int64_t{height} * kHalf;
    float* batchStart = CacheLineStart(bands + packedFloats, 3 * batchFloats, packedFloats);
    const Batches s{batchStart, batchStart + batchFloats, batchStart + 2 * batchFloats};

    // The temporal detail image covers the whole padded frame, not only the region: the 2-D
    // filter of the region's border pixels needs the values around them.
    for (int32_t y = 0; y < height; ++y) {
        float* detail = PlaneRow(planeA, y);
        k.TemporalDetailRow(frame.previous.row(y), ReadOnlyRow(frame.current, y), frame.next.row(y),
                            width, detail);
        std::memset(detail + width, 0, sizeof(float) * (kLineLength - width));
    }

    // Row split: planeA gets the analysis of each row's smooth part delayed by one sample, the
    // packed bands the detail half of the row's own analysis (its smooth half is not needed
    // again: the row merge makes it anew).
    for (int32_t first = 0; first < height; first += lanes) {
        const int32_t rows = height - first < lanes ? height - first : lanes;
        k.GatherFloatLines(PlaneRow(planeA, first), kLineLength, rows, kLineLength, s.a);
        k.D4Analyze(s.a, kLineLength, s.b);
        k.D4SynthesizeLowShifted(s.b, kHalf, s.work);
        k.D4Analyze(s.work, kLineLength, s.a);
        k.SpreadLines(s.a, rows, kLineLength, PlaneRow(planeA, first), kLineLength);
        k.SpreadLines(s.b + halfFloats, rows, kHalf, bands + first * kHalf, kHalf);
    }

    SmoothColumns(k, s, planeA + kHalf, kLineLength, height);
    SmoothColumns(k, s, bands, kHalf, height);

    // Row merge, of the rows that are written back only: bring the delayed smooth part back to
    // its phase and join it with the row's own (smoothed) detail band, then rebuild each region
    // pixel from its own current luma, which no write has reached yet.
    if (region.left > region.right) return;
    const int32_t columns = region.right - region.left + 1;
    for (int32_t first = region.top; first <= region.bottom; first += lanes) {
        const int32_t rows = region.bottom - first + 1 < lanes ? region.bottom - first + 1 : lanes;
        k.GatherFloatLines(PlaneRow(planeA, first), kLineLength, rows, kLineLength, s.a);
        k.GatherFloatLines(bands + first * kHalf, kHalf, rows, kHalf, s.b + halfFloats);
        k.D4Synthesize(s.a, s.a + halfFloats, kHalf, s.work);
        k.D4AnalyzeLowShifted(s.work, kLineLength, s.b);
        k.D4Synthesize(s.b, s.b + halfFloats, kHalf, s.a);
        k.SpreadLines(s.a, rows, region.right + 1, PlaneRow(planeA, first), kLineLength);
        for (int32_t y = first; y < first + rows; ++y) {
            k.RebuildCurrentRow(frame.previous.row(y, region.left),
                                frame.current.row(y, region.left), frame.next.row(y, region.left),
                                columns, PlaneRow(planeA, y) + region.left);
        }
    }
}

}  // namespace venthra

#endif
