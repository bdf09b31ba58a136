#include "ffv1/frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "ffv1/bit_writer.h"
#include "ffv1/crc32.h"
#include "ffv1/line_coder.h"
#include "ffv1/range_coder.h"
#include "ffv1/wide_plane_coder.h"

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
    const int across = layout.slicesAcross, down = layout.slicesDown;
    const int sx = slice % across, sy = slice / across;
    const int x0 = layout.width * sx / across, x1 = layout.width * (sx + 1) / across;
    const int y0 = layout.height * sy / down, y1 = layout.height * (sy + 1) / down;
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect ChromaRect(const FrameLayout& layout, const Rect& luma) {
    return {luma.x >> layout.chromaShiftX, luma.y >> layout.chromaShiftY,
            CeilShift(luma.width, layout.chromaShiftX),
            CeilShift(luma.height, layout.chromaShiftY)};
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

struct PlanePart {
    const uint8_t* data;
    ptrdiff_t stride;
    Rect rect;
};

uint8_t* LineBuffer(SliceWork& work, int which) {
    return work.lines.data() + (work.lines.size() / 2) * static_cast<size_t>(which) + kLinePad;
}

// Brings line y of the part into the ring and computes its residuals. The line above the
// first is zeros; the sample left of a line's first is the one above it, and right of the line
// above's last its last.
void PrepareLine(const Encoder& e, SliceWork& work, const PlanePart& part, int y) {
    uint8_t* cur = LineBuffer(work, y & 1);
    uint8_t* prev = LineBuffer(work, (y & 1) ^ 1);
    const Rect& r = part.rect;
    std::memcpy(cur, part.data + (r.y + y) * part.stride + r.x, static_cast<size_t>(r.width));
    cur[-1] = prev[0];
    prev[r.width] = prev[r.width - 1];
    e.lineResiduals(cur, prev, r.width, work.contexts.data(), work.residuals.data());
}

// One plane's part of a slice, line by line.
void CodePlanePart(Encoder& e, const PlanePart& part, PlaneCoder& coder) {
    SliceWork& work = e.work;
    std::fill(work.lines.begin(), work.lines.end(), 0);
    coder.runIndex = 0;
    for (int y = 0; y < part.rect.height; ++y) {
        PrepareLine(e, work, part, y);
        e.codeLine(coder, work.contexts.data(), work.residuals.data(), part.rect.width);
    }
}

void ResetStates(std::vector<GolombState>& states) {
    std::fill(states.begin(), states.end(), kFreshGolombState);
}

void PutBigEndian(uint8_t* p, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

void PutKeyFrameAndSliceHeader(RangeEncoder& c, const FrameLayout& layout, int slice,
                               const FrameTags& tags) {
    if (slice == 0) {
        uint8_t keyFrameState = 128;
        PutRangeBit(c, keyFrameState, true);
    }
    PutSliceHeader(c, layout, slice, tags);
}

// The header's range-coded bytes; the planes' bits follow them.
int PutHeader(const FrameLayout& layout, const FrameTags& tags, int slice, uint8_t* out) {
    RangeEncoder c;
    StartRangeEncoder(c, out);
    PutKeyFrameAndSliceHeader(c, layout, slice, tags);
    return FinishRangeEncoder(c);
}

size_t CloseSlice(uint8_t* start, size_t bytes) {
    uint8_t* footer = start + bytes;
    PutBigEndian(footer, static_cast<uint32_t>(bytes), 3);
    footer[3] = 0;  // no error
    PutBigEndian(footer + 4, SliceCrc(start, bytes + 4), 4);
    return bytes + kFooterBytes;
}

WidePlanePart WidePart(const FramePlanes& planes, int plane, const Rect& r, int bits) {
    return {planes.data[plane] + planes.stride[plane] * r.y + 2 * r.x, planes.stride[plane],
            r.width, r.height, bits};
}

// Wide samples: the header and the planes in one range coder, with the wide transitions.
size_t EncodeWideSlice(Encoder& e, const FramePlanes& planes, const FrameTags& tags, int slice,
                       uint8_t* out) {
    const FrameLayout& layout = e.layout;
    SliceWork& work = e.work;
    RangeEncoder c;
    StartRangeEncoder(c, out, WideRangeStates());
    PutKeyFrameAndSliceHeader(c, layout, slice, tags);
    std::fill(work.wideLumaStates.begin(), work.wideLumaStates.end(), uint8_t{128});
    const Rect luma = SliceRect(layout, slice);
    CodeWidePlanePart(c, work.wideLumaStates.data(), work.wideLines.data(),
                      WidePart(planes, 0, luma, layout.bits));
    if (layout.hasChroma) {
        // Both chroma planes use one set of states, the second going on from the first.
        std::fill(work.wideChromaStates.begin(), work.wideChromaStates.end(), uint8_t{128});
        const Rect chroma = ChromaRect(layout, luma);
        for (int plane = 1; plane <= 2; ++plane) {
            CodeWidePlanePart(c, work.wideChromaStates.data(), work.wideLines.data(),
                              WidePart(planes, plane, chroma, layout.bits));
        }
    }
    return CloseSlice(out, static_cast<size_t>(FinishRangeEncoder(c)));
}

size_t EncodeSlice(Encoder& e, const FramePlanes& planes, const FrameTags& tags, int slice,
                   uint8_t* out) {
    const FrameLayout& layout = e.layout;
    if (layout.bits > 8) return EncodeWideSlice(e, planes, tags, slice, out);
    const int headerBytes = PutHeader(layout, tags, slice, out);
    PlaneCoder coder;
    StartBitWriter(coder.bits, out + headerBytes);
    ResetStates(e.work.lumaStates);
    coder.states = e.work.lumaStates.data();
    const Rect luma = SliceRect(layout, slice);
    CodePlanePart(e, {planes.data[0], planes.stride[0], luma}, coder);
    if (layout.hasChroma) {
        // Both chroma planes use one set of states, the second going on from the first.
        ResetStates(e.work.chromaStates);
        coder.states = e.work.chromaStates.data();
        const Rect chroma = ChromaRect(layout, luma);
        CodePlanePart(e, {planes.data[1], planes.stride[1], chroma}, coder);
        CodePlanePart(e, {planes.data[2], planes.stride[2], chroma}, coder);
    }
    return CloseSlice(out, static_cast<size_t>(headerBytes + FinishBitWriter(coder.bits)));
}

}  // namespace

bool LayoutSupported(const FrameLayout& layout) {
    if (layout.bits < 8 || layout.bits > 16) return false;
    if (layout.chromaShiftX < 0 || layout.chromaShiftX > 2) return false;
    if (layout.chromaShiftY < 0 || layout.chromaShiftY > 2) return false;
    const int across = layout.slicesAcross, down = layout.slicesDown;
    if (down < 1 || down > 8) return false;
    if (across < down || across >= 2 * down) return false;
    return layout.width / across >= 2 && layout.height / down >= 2;
}

void SetUpEncoder(Encoder& e, const FrameLayout& layout, LineResidualsFn lineResiduals) {
    e.layout = layout;
    e.lineResiduals = lineResiduals;
    e.codeLine = ChooseCodeLine();
    const size_t widest = static_cast<size_t>(layout.width) + 2 * kLinePad;
    e.work.lines.assign(2 * widest, 0);
    e.work.contexts.assign(widest, 0);
    e.work.residuals.assign(widest, 0);
    e.work.lumaStates.assign(kContexts, kFreshGolombState);
    e.work.chromaStates.assign(kContexts, kFreshGolombState);
    if (layout.bits > 8) {
        e.work.wideLines.assign(WideScratchSamples(layout.width), 0);
        e.work.wideLumaStates.assign(kWideContexts * kSymbolStates, 128);
        e.work.wideChromaStates.assign(kWideContexts * kSymbolStates, 128);
    }
}

size_t MaxFrameBytes(const FrameLayout& layout) {
    const size_t lumaSamples = static_cast<size_t>(layout.width) * layout.height;
    size_t samples = lumaSamples;
    if (layout.hasChroma) {
        samples += 2 * static_cast<size_t>(CeilShift(layout.width, layout.chromaShiftX) + 1) *
                   (CeilShift(layout.height, layout.chromaShiftY) + 1);
    }
    const size_t slices = static_cast<size_t>(SliceCount(layout));
    if (layout.bits > 8) {
        // A sample is at most 2 * bits + 1 binary decisions (zero or not, the exponent in
        // unary and its end, the mantissa, the sign), and each decision moves the coder out by
        // at most a byte; each slice adds its header, the coder's end and the footer.
        return samples * static_cast<size_t>(2 * layout.bits + 1) + slices * (64 + kFooterBytes) +
               64;
    }
    // No sample takes more than 45 bits (the end of a run and an escape), and a line ends with
    // at most a run's remainder; each slice adds its header and footer.
    const size_t lineEnds = 3 * static_cast<size_t>(layout.height + 2) * layout.slicesAcross;
    return samples * 6 + slices * (64 + kFooterBytes) + 4 * lineEnds + 64;
}

int SliceCount(const FrameLayout& layout) {
    return layout.slicesAcross * layout.slicesDown;
}

size_t EncodeSlices(Encoder& e, const FramePlanes& planes, const FrameTags& tags, int first,
                    int end, uint8_t* out) {
    size_t size = 0;
    for (int slice = first; slice < end; ++slice) {
        size += EncodeSlice(e, planes, tags, slice, out + size);
    }
    return size;
}

size_t EncodeFrame(Encoder& e, const FramePlanes& planes, const FrameTags& tags, uint8_t* out) {
    return EncodeSlices(e, planes, tags, 0, SliceCount(e.layout), out);
}

}  // namespace ffv1
