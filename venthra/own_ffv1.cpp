/*
 * Decides at start-up whether venthra's own FFV1 encoder replaces libavcodec for the default
 * output, and then encodes frames with it. PlanarBits and OwnFfv1Layout accept only planar
 * little-endian YUV or gray formats in a slice grid. SetUpOwnFfv1 then encodes one synthetic frame
 * with both a fresh libavcodec context and a test encoder, and keeps its own only when the packets
 * match byte for byte. It builds one encoder per encoding thread and a pool of worst-case-sized
 * packet buffers; with a single encoder and several slices it also starts a helper thread that
 * codes the second half of the slices. EncodeOwnFfv1 takes a pooled buffer, and EncodeInto turns
 * the coded bytes into a padded key-frame packet.
 */
#include "venthra/own_ffv1.h"

#include <cstring>

#include "ffv1/av_frame.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

// Planar YUV or gray of 8 to 16 bits, little-endian words above 8; 0 for anything else.
int PlanarBits(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // One component is gray and three are YUV; two or four components, such as gray with alpha or
    // YUVA, are refused here.
    if (d == nullptr || (d->nb_components != 1 && d->nb_components != 3)) return 0;
    const uint64_t excluded = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB |
                              AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    if (d->flags & excluded) return 0;
    // Gray has only one plane, so only three-component formats need the planar flag; a format
    // whose chroma is interleaved in one plane fails here.
    if (d->nb_components == 3 && !(d->flags & AV_PIX_FMT_FLAG_PLANAR)) return 0;
    const int bits = d->comp[0].depth;
    if (bits < 8 || bits > 16) return 0;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        // Every component must sit alone in its own plane (plane == c) as whole 1- or 2-byte
        // words, unshifted and at luma's depth. A format that keeps 10-bit samples shifted up
        // inside 16-bit words fails on comp.shift.
        if (comp.depth != bits || comp.step != (bits > 8 ? 2 : 1) || comp.shift != 0 ||
            comp.offset != 0 || comp.plane != c) {
            return 0;
        }
    }
    return bits;
}

// Bands down the frame, the same in every plane: noise (escapes), flat (runs that carry from
// line to line), alternating 0 and the top value (residuals at the wrap), a ramp, and small
// noise on a level (short runs broken often). Wider samples hold the 8-bit picture in their top
// bits, with noise over the whole width in the first band and the low bits of the last.
void FillTestFrame(AVFrame* frame, int planes, int chromaShiftX, int chromaShiftY, int bits) {
    // The fixed seed gives the same frame on every start-up. The generator advances once per
    // sample across all planes, so each plane's noise differs.
    uint32_t random = 12345;
    const int top = (1 << bits) - 1;
    for (int p = 0; p < planes; ++p) {
        // The division rounds up, so a width of 721 with a horizontal shift of 1 gives 361 chroma
        // samples.
        const int w = p == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, chromaShiftX);
        const int h = p == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, chromaShiftY);
        for (int y = 0; y < h; ++y) {
            uint8_t* line = frame->data[p] + y * frame->linesize[p];
            const int band = y * 5 / h;
            for (int x = 0; x < w; ++x) {
                random = random * 1664525u + 1013904223u;
                const uint8_t noise = static_cast<uint8_t>(random >> 24);
                int sample = 0;
                switch (band) {
                    case 0:
                        // Above 8 bits, bits 8 and up of the generator, masked to top, give noise
                        // over the full width. At 10 bits top is 1023.
                        sample = bits > 8 ? static_cast<int>(random >> 8) & top : noise;
                        break;
                    case 1:
                        // The levels are 16, 116 and 216 for planes 0, 1 and 2, moved to the top
                        // bits. At 10 bits, plane 1 gets 464.
                        sample = (16 + 100 * p) << (bits - 8);
                        break;
                    case 2:
                        sample = ((x + y) & 1) ? top : 0;
                        break;
                    case 3:
                        // The cast wraps the ramp at 256 before the shift, so it climbs and then
                        // falls back to 0.
                        sample = static_cast<uint8_t>(x * 2 + y) << (bits - 8);
                        break;
                    default:
                        // Adds 0 to 4 to the mid-level only when noise % 3 == 0, so runs of the
                        // level are broken at uneven points.
                        sample = (128 << (bits - 8)) + (noise % 3 == 0 ? noise % 5 : 0);
                }
                if (bits > 8) {
                    reinterpret_cast<uint16_t*>(line)[x] = static_cast<uint16_t>(sample);
                } else {
                    line[x] = static_cast<uint8_t>(sample);
                }
            }
        }
    }
}

bool SamePacket(const AVPacket* a, const AVPacket* b) {
    // Short-circuiting runs memcmp only when the sizes are equal. Side data is compared by count
    // only.
    return a->size == b->size && std::memcmp(a->data, b->data, a->size) == 0 && a->pts == b->pts &&
           a->dts == b->dts && a->duration == b->duration && a->flags == b->flags &&
           a->side_data_elems == b->side_data_elems;
}

void RunHelper(SliceHelper* helper) {
    std::unique_lock<std::mutex> lock(helper->mutex);
    for (;;) {
        // The mutex is held from here through the encoding; wait releases it only while sleeping.
        // stop is checked first, so the destructor ends the loop even if a frame is pending.
        helper->wake.wait(lock, [helper] { return helper->stop || helper->busy; });
        if (helper->stop) return;
        // Takes slices from slices/2 up to the end. With 4 slices the helper codes 2 and 3; with 5
        // slices it codes 2 to 4 and the writer codes 0 and 1.
        const int slices = ffv1::SliceCount(helper->encoder.layout);
        helper->size = ffv1::EncodeSlices(helper->encoder, helper->planes, helper->tags, slices / 2,
                                          slices, helper->out.get());
        // busy is cleared only after size is written, so the writer, waiting on !busy, reads the
        // finished size.
        helper->busy = false;
        helper->finished.notify_one();
    }
}

// The frame's packet bytes in out, the second half of the slices on the helper.
size_t EncodeWithHelper(ffv1::Encoder& encoder, SliceHelper& helper, const AVFrame* frame,
                        uint8_t* out) {
    // Both halves use these same planes and tags, so they code one frame.
    const ffv1::FramePlanes planes = ffv1::PlanesOf(frame);
    const ffv1::FrameTags tags = ffv1::TagsOf(frame);
    {
        std::lock_guard<std::mutex> lock(helper.mutex);
        helper.planes = planes;
        helper.tags = tags;
        // The inputs and busy are set under one lock, so the helper's predicate never sees busy
        // without its inputs.
        helper.busy = true;
    }
    helper.wake.notify_one();
    const int slices = ffv1::SliceCount(encoder.layout);
    // The writer codes the first half while the helper codes the second.
    const size_t size = ffv1::EncodeSlices(encoder, planes, tags, 0, slices / 2, out);
    std::unique_lock<std::mutex> lock(helper.mutex);
    helper.finished.wait(lock, [&helper] { return !helper.busy; });
    // The helper's bytes go right behind the first half, keeping the slices in order. out must
    // hold a whole frame, as PacketBufferBytes provides.
    std::memcpy(out + size, helper.out.get(), helper.size);
    return size + helper.size;
}

void EncodeInto(ffv1::Encoder& encoder, SliceHelper* helper, const AVFrame* frame, int64_t pts,
                AVBufferRef* buffer, AVPacket* packet) {
    // With no helper, the whole frame is coded on this thread.
    const size_t size = helper != nullptr ? EncodeWithHelper(encoder, *helper, frame, buffer->data)
                                          : ffv1::EncodeFrame(encoder, ffv1::PlanesOf(frame),
                                                              ffv1::TagsOf(frame), buffer->data);
    // Zeroes the padding that libavcodec expects after a packet's data; the buffer has
    // MaxFrameBytes plus this padding.
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // Drops whatever the packet held before. The packet then owns the buffer reference passed in
    // without taking another one.
    av_packet_unref(packet);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = static_cast<int>(size);
    packet->pts = pts;
    // Every frame is coded alone as a key frame, so dts equals pts.
    packet->dts = pts;
    packet->flags = AV_PKT_FLAG_KEY;
}

// The start-up test's frame: the stream's width and slice grid, 16 lines a slice row. libavcodec
// zeroes room for a worst-case packet (148 bytes a pixel) at its first frame, which for a whole
// frame costs more than encoding many; the grid (which the slice count alone sets) and the coding
// are the stream's all the same.
int TestFrameHeight(const ffv1::FrameLayout& layout) {
    // A 2x2 grid gives 32 lines. A stream shorter than that is tested at its full height.
    const int lines = 16 * layout.slicesDown;
    return lines < layout.height ? lines : layout.height;
}

// libavcodec's FFV1 encoder set up as the stream's (`main`), for frames `height` lines high.
CodecContextPtr OpenTestEncoder(const AVCodecContext* main, int height) {
    CodecContextPtr enc(avcodec_alloc_context3(main->codec));
    // Copies main's private FFV1 options, so the test context codes as the stream does.
    if (enc == nullptr || av_opt_copy(enc->priv_data, main->priv_data) < 0) return nullptr;
    enc->width = main->width;
    enc->height = height;
    enc->pix_fmt = main->pix_fmt;
    enc->time_base = main->time_base;
    enc->framerate = main->framerate;
    enc->sample_aspect_ratio = main->sample_aspect_ratio;
    enc->field_order = main->field_order;
    enc->color_range = main->color_range;
    enc->color_primaries = main->color_primaries;
    enc->color_trc = main->color_trc;
    enc->colorspace = main->colorspace;
    enc->chroma_sample_location = main->chroma_sample_location;
    enc->flags = main->flags;
    enc->gop_size = main->gop_size;
    enc->level = main->level;
    enc->slices = main->slices;
    enc->strict_std_compliance = main->strict_std_compliance;
    enc->bits_per_raw_sample = main->bits_per_raw_sample;
    enc->thread_count = 1;
    if (avcodec_open2(enc.get(), main->codec, nullptr) < 0) return nullptr;
    return enc;
}

size_t PacketBufferBytes(const ffv1::FrameLayout& layout) {
    return ffv1::MaxFrameBytes(layout) + AV_INPUT_BUFFER_PADDING_SIZE;
}

// Why OwnFfv1Layout refused the stream's frames.
std::string LayoutRefusal(const AVCodecContext* main) {
    const char* name = av_get_pix_fmt_name(main->pix_fmt);
    const std::string format = name != nullptr ? name : "unknown";
    const std::string size = std::to_string(main->width) + "x" + std::to_string(main->height);
    // The checks run in OwnFfv1Layout's order, so the message names the first one that failed. The
    // last return covers a grid that exists but that LayoutSupported refused.
    if (PlanarBits(main->pix_fmt) == 0) {
        return "takes planar YUV or gray of 8 to 16 bits only, not " + format;
    }
    int across = 0, down = 0;
    if (!DefaultFfv1SliceGrid(main->width, main->height, main->pix_fmt, &across, &down)) {
        return "writes sliced frames only, and " + size + " " + format +
               " frames are stored without slices";
    }
    return "does not write " + size + " " + format + " frames in " + std::to_string(across) + "x" +
           std::to_string(down) + " slices";
}

}  // namespace

SliceHelper::~SliceHelper() {
    // A helper whose thread was never started has nothing to stop.
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // stop is set under the lock, so the helper cannot miss it between checking its predicate
        // and sleeping.
        stop = true;
    }
    wake.notify_one();
    thread.join();
}

bool OwnFfv1Layout(const AVCodecContext* main, ffv1::FrameLayout* layout) {
    const int bits = PlanarBits(main->pix_fmt);
    if (bits == 0) return false;
    // This is never null here, because PlanarBits already found a descriptor.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(main->pix_fmt);
    layout->bits = bits;
    layout->width = main->width;
    layout->height = main->height;
    layout->hasChroma = d->nb_components == 3;
    // Gray has no chroma, so its shifts stay 0.
    layout->chromaShiftX = layout->hasChroma ? d->log2_chroma_w : 0;
    layout->chromaShiftY = layout->hasChroma ? d->log2_chroma_h : 0;
    // The layout's fields are filled even when this returns false.
    return DefaultFfv1SliceGrid(main->width, main->height, main->pix_fmt, &layout->slicesAcross,
                                &layout->slicesDown) &&
           ffv1::LayoutSupported(*layout);
}

bool SamePacketAsLibavcodec(AVCodecContext* fresh, ffv1::Encoder& encoder) {
    FramePtr frame = MakeFrame();
    PacketPtr expected = MakePacket();
    PacketPtr own = MakePacket();
    // An allocation failure counts as a mismatch, so libavcodec keeps encoding.
    if (frame == nullptr || expected == nullptr || own == nullptr) return false;
    frame->format = fresh->pix_fmt;
    frame->width = fresh->width;
    frame->height = fresh->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    const ffv1::FrameLayout& layout = encoder.layout;
    FillTestFrame(frame.get(), layout.hasChroma ? 3 : 1, layout.chromaShiftX, layout.chromaShiftY,
                  layout.bits);
    const AVFieldOrder order = fresh->field_order;
    // The test frame carries the stream's field order and aspect ratio, so whatever the packet
    // records of them matches the stream's frames.
    frame->interlaced_frame = order == AV_FIELD_TT || order == AV_FIELD_TB ||
                              order == AV_FIELD_BB || order == AV_FIELD_BT;
    frame->top_field_first = order == AV_FIELD_TT || order == AV_FIELD_TB;
    frame->sample_aspect_ratio = fresh->sample_aspect_ratio;
    frame->pts = 1;
    // fresh must not have encoded before, so one frame sent gives exactly one packet here.
    if (avcodec_send_frame(fresh, frame.get()) < 0 ||
        avcodec_receive_packet(fresh, expected.get()) < 0) {
        return false;
    }
    AVBufferRef* buffer = av_buffer_alloc(PacketBufferBytes(encoder.layout));
    if (buffer == nullptr) return false;
    // The buffer's reference passes to own and is released with it.
    EncodeInto(encoder, nullptr, frame.get(), frame->pts, buffer, own.get());
    return SamePacket(own.get(), expected.get());
}

bool SetUpOwnFfv1(const EncoderChoice& choice, const std::vector<std::string>& codecOptions,
                  const AVCodecContext* main, int encoders, OwnFfv1* own, std::string* whyNot,
                  std::string* error, ffv1::LineResidualsFn residuals) {
    own->used = false;
    if (!choice.chosenByDefault || choice.codec->id != AV_CODEC_ID_FFV1 || !codecOptions.empty() ||
        !CodesEveryFrameAlone(main)) {
        *whyNot = "writes only the default FFV1 output, without --codec or --codec-opt";
        // Leaving the work to libavcodec is not an error, so this returns true with whyNot set.
        return true;
    }
    if (!OwnFfv1Layout(main, &own->layout)) {
        *whyNot = LayoutRefusal(main);
        return true;
    }
    // The test runs on a fresh libavcodec encoder set up exactly like the stream's, but for
    // a frame of a few lines.
    ffv1::FrameLayout testLayout = own->layout;
    testLayout.height = TestFrameHeight(own->layout);
    ffv1::Encoder tester;
    // The tester shares the stream's layout except for its height, so the slice grid and coding
    // are the stream's.
    ffv1::SetUpEncoder(tester, testLayout, residuals);
    CodecContextPtr fresh = OpenTestEncoder(main, testLayout.height);
    if (fresh == nullptr || !SamePacketAsLibavcodec(fresh.get(), tester)) {
        *whyNot = fresh == nullptr
                      ? "could not be checked against libavcodec: its encoder did not open for a "
                        "test frame"
                      : "did not write this libavcodec's bytes for a test frame at start-up";
        return true;
    }
    // An encoder count below 1 is treated as 1.
    own->encoders.resize(static_cast<size_t>(encoders < 1 ? 1 : encoders));
    for (ffv1::Encoder& encoder : own->encoders) SetUpEncoder(encoder, own->layout, residuals);
    // With several encoders, frames already run in parallel. A lone encoder gets the helper only
    // when there is a second half of slices to share.
    if (own->encoders.size() == 1 && ffv1::SliceCount(own->layout) > 1) {
        own->helper = std::make_unique<SliceHelper>();
        ffv1::SetUpEncoder(own->helper->encoder, own->layout, residuals);
        // Not zeroed: only the pages the slices are written to are ever touched.
        own->helper->out.reset(new uint8_t[ffv1::MaxFrameBytes(own->layout)]);
        // The thread starts only after its encoder and buffer are set, and sleeps until busy is
        // set.
        own->helper->thread = std::thread(RunHelper, own->helper.get());
    }
    own->packets.reset(av_buffer_pool_init(PacketBufferBytes(own->layout), av_buffer_alloc));
    if (own->packets == nullptr) {
        *error = "out of memory";
        return false;
    }
    own->used = true;
    return true;
}

bool EncodeOwnFfv1(OwnFfv1& own, int index, const AVFrame* frame, int64_t pts, AVPacket* packet,
                   std::string* error) {
    // The buffer returns to the pool once the packet's last reference is dropped.
    AVBufferRef* buffer = av_buffer_pool_get(own.packets.get());
    if (buffer == nullptr) {
        *error = "out of memory";
        return false;
    }
    // index picks the calling thread's own encoder. The helper exists only with a single encoder,
    // so it is never shared between encoders.
    EncodeInto(own.encoders[static_cast<size_t>(index)], own.helper.get(), frame, pts, buffer,
               packet);
    return true;
}

}  // namespace venthra
