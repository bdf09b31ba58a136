// The batched temporal pass. Every transform of the pass works on one row or one column of
// the detail image alone, so a batch of rows (or of columns) can be filtered together, one per
// lane, and each comes out as the per-line pass makes it. Rows reach the batch layout through
// block transposes and stay in it until the row merge; a batch of columns is then made of
// square blocks of those row batches, each transposed (the few rows after the last whole
// batch are kept row by row, where a row already holds one sample of every column of a block
// side by side).
#include "passes/temporal_pass_batched.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

#include <cstring>

#include "passes/transform_length.h"

namespace venthra {
namespace {

constexpr int32_t kHalf = kLineLength / 2;

ConstLumaView ReadOnlyView(const LumaView& view) {
    return ConstLumaView{view.luma, view.rowStep, view.sampleStep};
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

// Rows 0 .. height-1 of a block of `lanes` neighbouring columns (plane rows `stride` floats
// apart) into the batch layout and back. A fixed width lets the copies compile to a few vector
// moves instead of a call per row.
template <int32_t L>
void ColumnsIn(const float* block, ptrdiff_t stride, int32_t height, float* batch) {
    for (int32_t r = 0; r < height; ++r) {
        const float* source = block + r * stride;
        float* target = batch + r * L;
        for (int32_t l = 0; l < L; ++l) target[l] = source[l];
    }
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

// Where the pass keeps one kind of line (the delayed analyses of the rows, or the rows' second
// detail bands) between its stages: the rows of each whole batch of rows as that batch left the
// kernels, sample i of row l at batch[i * lanes + l], and the last height % lanes rows, too few
// for a batch, row by row. Both fill exactly the rows' own share of the plane.
struct RowStore {
    float* batches;        // batch b starts at batches + b * batchFloats
    int64_t batchFloats;   // samples per row times lanes
    int32_t samples;       // per row
    int32_t wholeBatches;  // height / lanes
    int32_t tailRows;      // height % lanes
    float* Batch(int32_t b) const { return batches + b * batchFloats; }
    float* TailRow(int32_t r) const {  // r counted from the first row after the whole batches
        return batches + wholeBatches * batchFloats + int64_t{r} * samples;
    }
};

RowStore StoreOf(float* plane, int32_t samples, int32_t height, int32_t lanes) {
    return RowStore{plane, int64_t{samples} * lanes, samples, height / lanes, height % lanes};
}

// The low-pass down the columns from `offset` to offset + count - 1 of every row in a store, a
// batch of `lanes` neighbouring columns at a time: the same kernel sequence as one line of the line
// pass, with both detail bands cleared outright instead of searched for the dot pattern. A
// square block of lanes x lanes samples of a batch of rows is, transposed, the same block of
// the batch of columns.
void SmoothColumns(const BatchKernelSet& k, const Batches& s, const RowStore& store, int32_t offset,
                   int32_t count, int32_t height) {
    const int32_t lanes = k.lanes;
    const int32_t length = TransformLength(height);
    const int32_t half = length / 2;
    const int32_t halfFloats = half * lanes;
    const int32_t square = lanes * lanes;
    const int32_t tailStart = store.wholeBatches * lanes;
    // The column batch is only ever written by the copies in, whose rows stop at the height:
    // below that it stays zero from batch to batch.
    float* column = s.a;
    std::memset(column + height * lanes, 0, sizeof(float) * lanes * (length - height));
    for (int32_t first = offset; first < offset + count; first += lanes) {
        for (int32_t b = 0; b < store.wholeBatches; ++b) {
            k.GatherFloatLines(store.Batch(b) + first * lanes, lanes, lanes, lanes,
                               column + b * square);
        }
        CopyColumnsIn(lanes, store.TailRow(0) + first, store.samples, store.tailRows,
                      column + tailStart * lanes);
        // The per-line sequence in other buffers: the column's own analysis is read only for
        // its smooth half, so the delayed analysis may take its place, and once cleared, the
        // delayed analysis's detail half serves as the cleared detail half of both syntheses.
        // Where the set has them, the forms that leave out the unread and the cleared halves.
        if (k.D4AnalyzeSmooth != nullptr && k.D4SynthesizeSmooth != nullptr) {
            k.D4AnalyzeSmooth(column, length, s.b);
            k.D4SynthesizeLowShifted(s.b, half, s.work);
            k.D4AnalyzeSmooth(s.work, length, s.b);
            k.D4SynthesizeSmooth(s.b, half, s.work);
            k.D4AnalyzeLowShifted(s.work, length, s.b);
            k.D4SynthesizeSmooth(s.b, half, s.work);
        } else {
            k.D4Analyze(column, length, s.b);
            k.D4SynthesizeLowShifted(s.b, half, s.work);
            k.D4Analyze(s.work, length, s.b);
            std::memset(s.b + halfFloats, 0, sizeof(float) * halfFloats);
            k.D4Synthesize(s.b, s.b + halfFloats, half, s.work);
            k.D4AnalyzeLowShifted(s.work, length, s.b);
            k.D4Synthesize(s.b, s.b + halfFloats, half, s.work);
        }
        for (int32_t b = 0; b < store.wholeBatches; ++b) {
            k.GatherFloatLines(s.work + b * square, lanes, lanes, lanes,
                               store.Batch(b) + first * lanes);
        }
        CopyColumnsOut(lanes, s.work + tailStart * lanes, store.tailRows, store.TailRow(0) + first,
                       store.samples);
    }
}

}  // namespace

bool TemporalBatchesFit(int32_t height, int32_t lanes) {
    return int64_t{height} * kHalf >= 3 * int64_t{kLineLength} * lanes;
}

void RemoveTemporalDotsBatched(const LumaFrame& frame, const ProcessRegion& region,
                               const BatchKernelSet& k, const Workspace& workspace,
                               const ConstLumaView* input) {
    const ConstLumaView source = input != nullptr ? *input : ReadOnlyView(frame.current);
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    const int32_t lanes = k.lanes;
    // Rows (and, in SmoothColumns, columns) are transformed on circles no longer than they need,
    // with the same results as on the whole 1024 samples; coefficients past each half of a
    // shorter row are +0 on the whole circle and stay so through the column low-pass, so only
    // the row's own coefficient columns are smoothed.
    const int32_t rowLength = TransformLength(width);
    const int32_t rowHalf = rowLength / 2;
    const int32_t halfFloats = rowHalf * lanes;
    const int64_t batchFloats = int64_t{kLineLength} * lanes;
    // planeA keeps the delayed analyses, planeB the second detail bands and after them (the
    // rest of planeB) the three batches the kernels work in.
    const RowStore analyses = StoreOf(workspace.planeA, kLineLength, height, lanes);
    const RowStore bands = StoreOf(workspace.planeB, kHalf, height, lanes);
    const int64_t bandFloats = int64_t{height} * kHalf;
    float* batchStart = CacheLineStart(workspace.planeB + bandFloats, 3 * batchFloats, bandFloats);
    const Batches s{batchStart, batchStart + batchFloats, batchStart + 2 * batchFloats};
    const int32_t batchCount = analyses.wholeBatches + (analyses.tailRows > 0 ? 1 : 0);
    auto rowsOf = [&](int32_t b) { return b < analyses.wholeBatches ? lanes : analyses.tailRows; };

    // Each row's temporal detail values (over the whole padded frame, not only the region: the
    // 2-D filter of the region's border pixels needs the values around them), then the row
    // split: the analysis of the row's smooth part delayed by one sample, and the detail half of
    // the row's own analysis (its smooth half is not needed again: the row merge makes it anew).
    // The analysis of a whole batch b > 0 is written where its detail half lands on the batch's
    // own band in the store, its smooth half on the store of batch b - 1, which has not been
    // written yet: the batches go from the last to the first.
    for (int32_t b = batchCount - 1; b >= 0; --b) {
        const int32_t first = b * lanes, rows = rowsOf(b);
        for (int32_t l = 0; l < rows; ++l) {
            const int32_t y = first + l;
            k.TemporalDetailRow(frame.previous.row(y), source.row(y), frame.next.row(y), width,
                                PlaneRow(s.work, l));
        }
        const bool whole = rows == lanes;
        float* line = whole ? analyses.Batch(b) : s.a;
        k.GatherFloatLines(s.work, kLineLength, rows, width, line);
        std::memset(line + width * lanes, 0, sizeof(float) * lanes * (rowLength - width));
        float* analysis = whole && b > 0 ? bands.Batch(b) - halfFloats : s.b;
        k.D4Analyze(line, rowLength, analysis);
        k.D4SynthesizeLowShifted(analysis, rowHalf, s.work);
        k.D4Analyze(s.work, rowLength, line);
        if (whole) {
            if (b == 0) std::memcpy(bands.Batch(b), s.b + halfFloats, sizeof(float) * halfFloats);
        } else {
            k.SpreadLines(s.a, rows, rowLength, analyses.TailRow(0), kLineLength);
            k.SpreadLines(s.b + halfFloats, rows, rowHalf, bands.TailRow(0), kHalf);
        }
    }

    SmoothColumns(k, s, analyses, rowHalf, rowHalf, height);
    SmoothColumns(k, s, bands, 0, rowHalf, height);

    // Row merge, of the rows that are written back only: bring the delayed smooth part back to
    // its phase and join it with the row's own (smoothed) detail band, then rebuild each region
    // pixel from its own current luma, which no write has reached yet; from `input`, each row
    // is copied where it goes first.
    const auto copyRows = [&](int32_t first, int32_t last) {
        if (input == nullptr) return;
        for (int32_t y = first; y <= last; ++y) CopyLumaRow(*input, frame.current, y, width);
    };
    if (region.left > region.right || region.top > region.bottom) {
        copyRows(0, height - 1);
        return;
    }
    copyRows(0, region.top - 1);
    const int32_t columns = region.right - region.left + 1;
    for (int32_t b = region.top / lanes; b <= region.bottom / lanes; ++b) {
        const int32_t first = b * lanes, rows = rowsOf(b);
        const float* line = analyses.Batch(b);
        const float* band = bands.Batch(b);
        if (rows < lanes) {
            k.GatherFloatLines(analyses.TailRow(0), kLineLength, rows, rowLength, s.a);
            k.GatherFloatLines(bands.TailRow(0), kHalf, rows, rowHalf, s.b + halfFloats);
            line = s.a;
            band = s.b + halfFloats;
        }
        k.D4Synthesize(line, line + halfFloats, rowHalf, s.work);
        k.D4AnalyzeLowShifted(s.work, rowLength, s.b);
        k.D4Synthesize(s.b, band, rowHalf, s.a);
        k.SpreadLines(s.a, rows, region.right + 1, s.work, kLineLength);
        const int32_t from = region.top > first ? region.top : first;
        const int32_t to = region.bottom < first + rows - 1 ? region.bottom : first + rows - 1;
        for (int32_t y = from; y <= to; ++y) {
            copyRows(y, y);
            k.RebuildCurrentRow(frame.previous.row(y, region.left),
                                frame.current.row(y, region.left), frame.next.row(y, region.left),
                                columns, PlaneRow(s.work, y - first) + region.left);
        }
    }
    copyRows(region.bottom + 1, height - 1);
}

}  // namespace venthra

#endif
