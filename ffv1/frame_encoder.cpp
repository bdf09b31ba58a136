#include "ffv1/frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "ffv1/bit_writer.h"
#include "ffv1/crc32.h"
#include "ffv1/line_coder.h"
#include "ffv1/range_coder.h"

namespace ffv1 {
namespace {

constexpr int kContexts = (11 * 11 * 11 + 1) / 2;
constexpr int kFooterBytes = 8;  // size (3), error status (1), checksum (4)

struct Rect {
    int x, y, width, height;
};

int CeilShift(int v, int shift) {
    return (v + (1 << shift) - 1) >> shift;
}

Rect SliceRect(const FrameLayout& layout, int slice) {
    const int n = layout.slicesAcross;
    const int sx = slice % n, sy = slice / n;
    const int x0 = layout.width * sx / n, x1 = layout.width * (sx + 1) / n;
    const int y0 = layout.height * sy / n, y1 = layout.height * (sy + 1) / n;
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect ChromaRect(const FrameLayout& layout, const Rect& luma) {
    return {luma.x >> layout.chromaShiftX, luma.y >> layout.chromaShiftY,
            CeilShift(luma.width, layout.chromaShiftX), CeilShift(luma.height, layout.chromaShiftY)};
}

void PutSliceHeader(RangeEncoder& c, const FrameLayout& layout, int slice, const FrameTags& tags) {
    uint8_t states[32];
    std::memset(states, 128, sizeof states);
    PutRangeSymbol(c, states, slice % layout.slicesAcross, false);
    PutRangeSymbol(c, states, slice / layout.slicesAcross, false);
    PutRangeSymbol(c, states, 0, false);  // width in slices, less one
    PutRangeSymbol(c, states, 0, false);  // height in slices, less one
    // The context set of each plane kind: luma and chroma both use the first.
    PutRangeSymbol(c, states, 0, false);
    PutRangeSymbol(c, states, 0, false);
    PutRangeSymbol(c, states, static_cast<int>(tags.structure), false);
    PutRangeSymbol(c, states, tags.aspectNum, false);
    PutRangeSymbol(c, states, tags.aspectDen, false);
}

// One plane's part of a slice. The line above the first is zeros; the sample left of a line's
// first is the one above it, and right of the line above's last its last.
void CodePlanePart(Encoder& e, BitWriter& w, GolombState* states, const uint8_t* data,
                   ptrdiff_t stride, const Rect& r) {
    const size_t lineSize = e.lines.size() / 2;
    uint8_t* buffers[2] = {e.lines.data() + kLinePad, e.lines.data() + lineSize + kLinePad};
    std::memset(e.lines.data(), 0, e.lines.size());
    int runIndex = 0;
    for (int y = 0; y < r.height; ++y) {
        uint8_t* cur = buffers[y & 1];
        uint8_t* prev = buffers[(y & 1) ^ 1];
        std::memcpy(cur, data + (r.y + y) * stride + r.x, static_cast<size_t>(r.width));
        cur[-1] = prev[0];
        prev[r.width] = prev[r.width - 1];
        e.lineResiduals(cur, prev, r.width, e.contexts.data(), e.residuals.data());
        CodeLine(w, states, e.contexts.data(), e.residuals.data(), r.width, runIndex);
    }
}

void ResetStates(std::vector<GolombState>& states) {
    std::fill(states.begin(), states.end(), kFreshGolombState);
}

void PutBigEndian(uint8_t* p, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

size_t EncodeSlice(Encoder& e, const FramePlanes& planes, const FrameTags& tags, int slice,
                   uint8_t* out) {
    const FrameLayout& layout = e.layout;
    RangeEncoder c;
    StartRangeEncoder(c, out);
    if (slice == 0) {
        uint8_t keyFrameState = 128;
        PutRangeBit(c, keyFrameState, true);
    }
    PutSliceHeader(c, layout, slice, tags);
    const int headerBytes = FinishRangeEncoder(c);

    BitWriter w;
    StartBitWriter(w, out + headerBytes);
    const Rect luma = SliceRect(layout, slice);
    ResetStates(e.lumaStates);
    CodePlanePart(e, w, e.lumaStates.data(), planes.data[0], planes.stride[0], luma);
    if (layout.hasChroma) {
        const Rect chroma = ChromaRect(layout, luma);
        ResetStates(e.chromaStates);
        CodePlanePart(e, w, e.chromaStates.data(), planes.data[1], planes.stride[1], chroma);
        CodePlanePart(e, w, e.chromaStates.data(), planes.data[2], planes.stride[2], chroma);
    }
    const size_t bytes = static_cast<size_t>(headerBytes + FinishBitWriter(w));

    uint8_t* footer = out + bytes;
    PutBigEndian(footer, static_cast<uint32_t>(bytes), 3);
    footer[3] = 0;  // no error
    PutBigEndian(footer + 4, SliceCrc(out, bytes + 4), 4);
    return bytes + kFooterBytes;
}

}  // namespace

bool LayoutSupported(const FrameLayout& layout) {
    if (layout.width < 2 || layout.height < 2) return false;
    if (layout.chromaShiftX < 0 || layout.chromaShiftX > 2) return false;
    if (layout.chromaShiftY < 0 || layout.chromaShiftY > 2) return false;
    if (layout.slicesAcross == 1) return true;
    if (layout.slicesAcross != 2) return false;
    const int halfWidth = layout.width / 2, halfHeight = layout.height / 2;
    return halfWidth >= 2 && halfHeight >= 2 && halfWidth % (1 << layout.chromaShiftX) == 0 &&
           halfHeight % (1 << layout.chromaShiftY) == 0;
}

void SetUpEncoder(Encoder& e, const FrameLayout& layout, LineResidualsFn lineResiduals) {
    e.layout = layout;
    e.lineResiduals = lineResiduals;
    const size_t widest = static_cast<size_t>(layout.width) + 2 * kLinePad;
    e.lines.assign(2 * widest, 0);
    e.contexts.assign(widest, 0);
    e.residuals.assign(widest, 0);
    e.lumaStates.assign(kContexts, kFreshGolombState);
    e.chromaStates.assign(kContexts, kFreshGolombState);
}

size_t MaxFrameBytes(const FrameLayout& layout) {
    const size_t lumaSamples = static_cast<size_t>(layout.width) * layout.height;
    size_t samples = lumaSamples;
    if (layout.hasChroma) {
        samples += 2 * static_cast<size_t>(CeilShift(layout.width, layout.chromaShiftX) + 1) *
                   (CeilShift(layout.height, layout.chromaShiftY) + 1);
    }
    // No sample takes more than 45 bits (the end of a run and an escape), and a line ends with
    // at most a run's remainder; each slice adds its header and footer.
    const size_t slices = static_cast<size_t>(layout.slicesAcross) * layout.slicesAcross;
    return samples * 6 + slices * (64 + kFooterBytes) + 4 * static_cast<size_t>(layout.height) + 64;
}

size_t EncodeFrame(Encoder& e, const FramePlanes& planes, const FrameTags& tags, uint8_t* out) {
    const int slices = e.layout.slicesAcross * e.layout.slicesAcross;
    size_t size = 0;
    for (int slice = 0; slice < slices; ++slice) size += EncodeSlice(e, planes, tags, slice, out + size);
    return size;
}

}  // namespace ffv1
