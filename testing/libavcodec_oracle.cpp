/*
 * Builds test pictures as libavcodec frames, either from deterministic synthetic content or from a
 * frame passed through the composite simulation. Each picture is encoded both with libavcodec's
 * FFV1 encoder and with this project's ffv1 encoder, so tests can compare the two packets.
 * MakePicture allocates and fills a frame. LibavcodecPacket encodes through one encoder kept open
 * while format, size, slice count and aspect ratio stay the same. OwnPacket derives a FrameLayout
 * with LayoutOf and encodes with a fresh Encoder in the given residual and line-coding forms. The
 * kept encoder is a single static shared by every caller in the process.
 */
#include "testing/libavcodec_oracle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "ffv1/default_stream.h"
#include "tools/composite_sim/composite.h"
#include "tools/composite_sim/scenes.h"

namespace ffv1 {
namespace {

struct CodecDeleter {
    // avcodec_free_context takes the pointer's address and clears it, so the deleter passes the
    // address of its own copy.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

int PlaneCount(const AVFrame* frame) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Any format with three or more components counts as three planes, so a fourth plane is
    // neither filled nor copied here; one or two components count as one.
    return d->nb_components >= 3 ? 3 : 1;
}

// Only noise and mixed draw from the generator, so how many draws are used depends on the content
// and on the order in which samples are visited.
uint8_t Sample(Content content, std::mt19937& random, int plane, int x, int y) {
    switch (content) {
        case Content::noise:
            return static_cast<uint8_t>(random());
        case Content::flat:
            return static_cast<uint8_t>(plane == 0 ? 16 : 128);
        case Content::gradient:
            // The cast wraps modulo 256: x = 100, y = 0 on plane 0 gives 300, which is stored as
            // 44.
            return static_cast<uint8_t>(x * 3 + y * 2 + plane * 40);
        case Content::alternating:
            return ((x + y) & 1) ? 255 : 0;
        case Content::stripes:
            return (x / 7 + y / 5 + plane) % 3 == 0 ? 235 : 16;
        case Content::mixed: {
            // Flat areas, edges, smooth ramps and small noise: what a real frame has.
            const int region = (x / 16 + y / 16 * 3) % 4;
            // Drawn in every region, even where it goes unused, so the generator advances once per
            // mixed sample.
            const int noise = static_cast<int>(random() % 5) - 2;
            if (region == 0) return 100;
            if (region == 1) return static_cast<uint8_t>(60 + x + noise);
            if (region == 2) return static_cast<uint8_t>(((x / 3 + y / 2) & 1) ? 200 : 30);
            return static_cast<uint8_t>(128 + noise * 3 + (y & 7));
        }
    }
    return 0;
}

int BitsOf(const AVFrame* frame) {
    // The depth of the first component, used for every plane.
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format))->comp[0].depth;
}

// The same pictures with more bits: the 8-bit sample in the top bits, noise over the whole
// width, and the extremes of the width where the 8-bit picture has 0 and 255.
uint16_t WideSample(Content content, std::mt19937& random, int plane, int x, int y, int bits) {
    // top is the largest sample value, e.g. 1023 for 10 bits.
    const int top = (1 << bits) - 1;
    switch (content) {
        case Content::noise:
            return static_cast<uint16_t>(random() & static_cast<uint32_t>(top));
        case Content::alternating:
            return static_cast<uint16_t>(((x + y) & 1) ? top : 0);
        case Content::mixed: {
            // Mixed draws here and again inside Sample, so it takes two draws per sample. In
            // region 0 at 10 bits the value is 100 << 2 = 400 plus -3..3, clamped to 0..top.
            const int low = static_cast<int>(random() % 7) - 3;
            const int wide = (Sample(content, random, plane, x, y) << (bits - 8)) + low;
            return static_cast<uint16_t>(std::min(std::max(wide, 0), top));
        }
        default:
            // Flat luma 16 becomes 64 at 10 bits; gradient and stripes likewise keep their 8-bit
            // values in the top bits.
            return static_cast<uint16_t>(Sample(content, random, plane, x, y) << (bits - 8));
    }
}

// Rows are copied one at a time because the source is packed with stride width, while the frame's
// linesize can be larger.
void CopyPlane(const std::vector<uint8_t>& from, int width, int height, AVFrame* frame, int p) {
    for (int y = 0; y < height; ++y) {
        std::memcpy(frame->data[p] + y * frame->linesize[p], from.data() + y * width,
                    static_cast<size_t>(width));
    }
}

}  // namespace

OwnedFrame CompositeFrame(int width, int height, long frameNumber) {
    venthra::SceneState scene;
    venthra::prepareScene(scene, venthra::Scene::Shapes, 1, width, height);
    venthra::Frame420 clean, dirty;
    venthra::renderFrame(scene, frameNumber, venthra::FieldOrder::TopFirst, clean);
    venthra::CompositeCodec codec;
    venthra::prepareCodec(codec, venthra::CompositeSettings{}, width, height);
    // simulateComposite turns the clean rendered frame into dirty, which is the frame the picture
    // carries.
    venthra::simulateComposite(codec, frameNumber, clean, dirty);
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    picture.structure = PictureStructure::topFieldFirst;
    picture.aspect = {10, 11};
    // MakePicture fills the planes with the picture's default content; the copies below overwrite
    // luma and both chroma planes.
    OwnedFrame frame = MakePicture(picture);
    CopyPlane(dirty.y, width, height, frame.get(), 0);
    // Chroma is half size rounded up: a 721 by 481 picture gives 361 by 241 chroma.
    CopyPlane(dirty.cb, (width + 1) / 2, (height + 1) / 2, frame.get(), 1);
    CopyPlane(dirty.cr, (width + 1) / 2, (height + 1) / 2, frame.get(), 2);
    return frame;
}

void FillPicture(AVFrame* frame, Content content, uint32_t seed) {
    std::mt19937 random(seed);
    int shiftX = 0, shiftY = 0;
    av_pix_fmt_get_chroma_sub_sample(static_cast<AVPixelFormat>(frame->format), &shiftX, &shiftY);
    for (int p = 0; p < PlaneCount(frame); ++p) {
        // AV_CEIL_RSHIFT rounds up, so width 721 with shiftX 1 gives 361 chroma samples.
        const int w = p == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, shiftX);
        const int h = p == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, shiftY);
        const int bits = BitsOf(frame);
        for (int y = 0; y < h; ++y) {
            uint8_t* line = frame->data[p] + y * frame->linesize[p];
            if (bits > 8) {
                // linesize counts bytes, so the row start is found in bytes and the samples past
                // it are addressed as 16-bit words.
                uint16_t* wide = reinterpret_cast<uint16_t*>(line);
                for (int x = 0; x < w; ++x) wide[x] = WideSample(content, random, p, x, y, bits);
            } else {
                for (int x = 0; x < w; ++x) line[x] = Sample(content, random, p, x, y);
            }
        }
    }
}

OwnedFrame MakePicture(const TestPicture& picture) {
    OwnedFrame frame(av_frame_alloc());
    frame->format = picture.format;
    frame->width = picture.width;
    frame->height = picture.height;
    // Alignment 0 lets libavutil choose. On failure the caller receives an empty frame and nothing
    // is filled.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    // Both flags follow the structure; progressive clears both.
    frame->interlaced_frame = picture.structure != PictureStructure::progressive;
    frame->top_field_first = picture.structure == PictureStructure::topFieldFirst;
    frame->sample_aspect_ratio = picture.aspect;
    FillPicture(frame.get(), picture.content, picture.seed);
    return frame;
}

namespace {

// Every encoder libavcodec opens zeroes room for a worst-case packet with its first frame (54 MB
// at 720x480 4:2:0), and that, not the encoding, was most of these tests' time: one encoder
// stays open for as long as the frames keep its format, size, slices and aspect ratio. Every frame
// is a key frame (SetDefaultStream), so no packet depends on the frames the encoder was given
// before; the tests that compare packets would show it if one did.
struct OpenEncoder {
    // The fields after context are the key that a later frame must match for the context to be
    // reused.
    std::unique_ptr<AVCodecContext, CodecDeleter> context;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0, height = 0, slices = 0;
    AVRational aspect{0, 1};
};

OpenEncoder& Kept() {
    // A function-local static: one kept encoder for the whole process, built on first use.
    static OpenEncoder open;
    return open;
}

AVCodecContext* EncoderFor(const AVFrame* frame, int slices, int* ret) {
    OpenEncoder& open = Kept();
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    // av_cmp_q compares values, so a frame aspect of 20/22 matches a kept 10/11.
    if (open.context && open.format == format && open.width == frame->width &&
        open.height == frame->height && open.slices == slices &&
        av_cmp_q(open.aspect, frame->sample_aspect_ratio) == 0) {
        *ret = 0;
        return open.context.get();
    }
    // The old encoder is freed before a new one is opened, so a failed open leaves nothing kept
    // and the next call tries afresh.
    open = OpenEncoder{};
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    std::unique_ptr<AVCodecContext, CodecDeleter> enc(avcodec_alloc_context3(codec));
    enc->width = frame->width;
    enc->height = frame->height;
    enc->pix_fmt = format;
    enc->time_base = {1, 25};
    enc->sample_aspect_ratio = frame->sample_aspect_ratio;
    enc->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
    SetDefaultStream(enc.get(), slices, 1);
    *ret = avcodec_open2(enc.get(), codec, nullptr);
    if (*ret < 0) return nullptr;
    // Kept only after a successful open, together with the key it was opened for.
    open = {std::move(enc), format, frame->width,
            frame->height,  slices, frame->sample_aspect_ratio};
    return open.context.get();
}

}  // namespace

std::vector<uint8_t> LibavcodecPacket(const AVFrame* frame, int slices, std::string* error) {
    int ret = 0;
    AVCodecContext* enc = EncoderFor(frame, slices, &ret);
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    // One frame in, one packet out: any negative code, including a packet not yet ready, is
    // reported as a failure rather than retried.
    if (ret >= 0) ret = avcodec_send_frame(enc, frame);
    if (ret >= 0) ret = avcodec_receive_packet(enc, packet.get());
    if (ret < 0) {
        Kept() = OpenEncoder{};  // an encoder that failed once is not asked again
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, text, sizeof text);
        *error = text;
        return {};
    }
    // The bytes are copied out before the packet's deleter frees it.
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

FrameLayout LayoutOf(const AVFrame* frame, int slices) {
    FrameLayout layout;
    layout.width = frame->width;
    layout.height = frame->height;
    layout.hasChroma = PlaneCount(frame) == 3;
    layout.bits = BitsOf(frame);
    av_pix_fmt_get_chroma_sub_sample(static_cast<AVPixelFormat>(frame->format),
                                     &layout.chromaShiftX, &layout.chromaShiftY);
    // libavcodec's grid for the count: the first, by rows then columns, of as many slices.
    for (int down = 1; down <= 8; ++down) {
        // across runs from down to 2 * down - 1, so a grid is at least as wide as it is tall and
        // less than twice as wide. For example, 6 slices give 3 across by 2 down and 12 give 4 by
        // 3. A count with no such grid, such as 2, leaves the slice fields as FrameLayout
        // initialises them.
        for (int across = down; across < 2 * down; ++across) {
            if (across * down == slices) {
                layout.slicesAcross = across;
                layout.slicesDown = down;
                return layout;
            }
        }
    }
    return layout;
}

std::vector<EncoderForms> FormsToTest() {
    std::vector<EncoderForms> forms{
        {"scalar residuals, generic coder", LineResidualsScalar, CodeLineGeneric}};
    // The scalar pair is always listed first; the chosen pair is added only when it differs, so no
    // pair is tested twice.
    const LineResidualsFn residuals = ChooseLineResiduals();
    const CodeLineFn codeLine = ChooseCodeLine();
    if (residuals != LineResidualsScalar || codeLine != CodeLineGeneric) {
        forms.push_back({"the forms chosen here", residuals, codeLine});
    }
    return forms;
}

void SetUpEncoderWith(Encoder& encoder, const FrameLayout& layout, const EncoderForms& forms) {
    SetUpEncoder(encoder, layout, forms.residuals);
    // Assigned after SetUpEncoder, so the form under test stands whatever SetUpEncoder left in
    // codeLine.
    encoder.codeLine = forms.codeLine;
}

std::vector<uint8_t> OwnPacket(const AVFrame* frame, int slices, const EncoderForms& forms) {
    // A fresh Encoder on every call, unlike the kept libavcodec encoder.
    Encoder encoder;
    const FrameLayout layout = LayoutOf(frame, slices);
    SetUpEncoderWith(encoder, layout, forms);
    // The buffer starts at the worst case for the layout and is shrunk to the byte count
    // EncodeFrame returns.
    std::vector<uint8_t> out(MaxFrameBytes(layout));
    out.resize(EncodeFrame(encoder, PlanesOf(frame), TagsOf(frame), out.data()));
    return out;
}

std::vector<uint8_t> OwnPacket(const AVFrame* frame, int slices) {
    // Uses the forms this processor chooses, the same pair FormsToTest adds second when it differs
    // from the scalar pair.
    return OwnPacket(frame, slices, {"chosen", ChooseLineResiduals(), ChooseCodeLine()});
}

}  // namespace ffv1
