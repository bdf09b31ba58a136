#include "venthra/own_ffv1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ffv1/default_stream.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

// A libavcodec FFV1 context set up as venthra's default output sets up its own.
CodecContextPtr OpenDefaultFfv1(AVPixelFormat format, int width, int height,
                                AVFieldOrder order = AV_FIELD_PROGRESSIVE,
                                AVRational aspect = {0, 1}) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    CodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = format;
    enc->time_base = {1001, 30000};
    enc->field_order = order;
    enc->sample_aspect_ratio = aspect;
    enc->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
    ffv1::SetDefaultStream(enc.get(), 4, 1);
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return nullptr;
    return enc;
}

// Planar frames of 8 to 16 bits in the grid the default output chooses for them: 2x2 mostly, one
// slice for small frames off the chroma grid, larger grids or none (version 1) for large ones.
TEST(OwnFfv1, CoversPlanarFramesInSliceGrids) {
    struct Case {
        const char* format;
        int width, height;
        bool covered;
        int across, down;
    };
    const Case cases[] = {
        {"yuv420p", 720, 480, true, 2, 2},       {"yuv422p", 720, 486, true, 2, 2},
        {"yuv420p", 720, 486, true, 2, 2},       {"yuv444p", 721, 483, true, 2, 2},
        {"yuv411p", 720, 480, true, 2, 2},       {"yuv410p", 720, 480, true, 2, 2},
        {"yuv440p", 720, 576, true, 2, 2},       {"gray", 5, 7, true, 2, 2},
        {"yuvj420p", 720, 480, true, 2, 2},      {"yuv420p", 722, 480, true, 2, 2},
        {"yuv420p", 66, 66, true, 1, 1},         {"yuv410p", 12, 8, true, 1, 1},
        {"yuv444p", 3, 4, true, 1, 1},           {"yuv411p", 716, 480, true, 2, 2},
        {"yuv411p", 702, 480, true, 3, 2},       {"yuv411p", 701, 480, true, 5, 3},
        {"yuv411p", 718, 480, false, 0, 0},      {"yuv444p", 1, 4, false, 0, 0},
        {"yuv420p10le", 720, 480, true, 2, 2},   {"gray10le", 720, 480, true, 2, 2},
        {"yuv422p10le", 720, 486, true, 2, 2},   {"yuv420p12le", 333, 201, true, 2, 2},
        {"yuv444p16le", 721, 483, true, 2, 2},   {"yuv420p9le", 720, 576, true, 2, 2},
        {"yuv420p10be", 720, 480, false, 0, 0},  {"p010le", 720, 480, false, 0, 0},
        {"yuva420p10le", 720, 480, false, 0, 0}, {"yuva420p", 720, 480, false, 0, 0},
        {"nv12", 720, 480, false, 0, 0},         {"yuyv422", 720, 480, false, 0, 0},
        {"rgb24", 720, 480, false, 0, 0},        {"gbrp", 720, 480, false, 0, 0},
        {"pal8", 720, 480, false, 0, 0},
    };
    for (const Case& c : cases) {
        CodecContextPtr enc(avcodec_alloc_context3(nullptr));
        enc->pix_fmt = av_get_pix_fmt(c.format);
        ASSERT_NE(enc->pix_fmt, AV_PIX_FMT_NONE) << c.format;
        enc->width = c.width;
        enc->height = c.height;
        ffv1::FrameLayout layout;
        const bool covered = OwnFfv1Layout(enc.get(), &layout);
        EXPECT_EQ(covered, c.covered) << c.format << " " << c.width << "x" << c.height;
        if (!covered || !c.covered) continue;
        EXPECT_EQ(layout.slicesAcross, c.across) << c.format << " " << c.width << "x" << c.height;
        EXPECT_EQ(layout.slicesDown, c.down) << c.format << " " << c.width << "x" << c.height;
    }
}

// The start-up test passes with this libavcodec, whatever the field order and aspect ratio the
// stream is tagged with.
TEST(OwnFfv1, StartUpTestPassesForEveryTagging) {
    struct Case {
        AVPixelFormat format;
        AVFieldOrder order;
        AVRational aspect;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, AV_FIELD_PROGRESSIVE, {0, 1}},
        {AV_PIX_FMT_YUV420P, AV_FIELD_TT, {10, 11}},
        {AV_PIX_FMT_YUV422P, AV_FIELD_BB, {40, 33}},
        {AV_PIX_FMT_YUV411P, AV_FIELD_TB, {0, 1}},
        {AV_PIX_FMT_GRAY8, AV_FIELD_BT, {1, 1}},
        {AV_PIX_FMT_YUV444P, AV_FIELD_UNKNOWN, {0, 1}},
        {AV_PIX_FMT_YUV422P10, AV_FIELD_BB, {10, 11}},
        {AV_PIX_FMT_YUV420P10, AV_FIELD_TT, {0, 1}},
        {AV_PIX_FMT_YUV422P12, AV_FIELD_PROGRESSIVE, {1, 1}},
        {AV_PIX_FMT_GRAY16, AV_FIELD_TB, {40, 33}},
    };
    for (const Case& c : cases) {
        // 32 lines, as high as the start-up test's own frame in a 2x2 grid: libavcodec zeroes
        // room for a worst-case packet of the whole frame (54 MB at 720x480) first.
        CodecContextPtr fresh = OpenDefaultFfv1(c.format, 720, 32, c.order, c.aspect);
        ASSERT_NE(fresh, nullptr);
        ffv1::FrameLayout layout;
        ASSERT_TRUE(OwnFfv1Layout(fresh.get(), &layout));
        EXPECT_EQ(layout.slicesAcross * layout.slicesDown, 4) << av_get_pix_fmt_name(c.format);
        ffv1::Encoder encoder;
        ffv1::SetUpEncoder(encoder, layout, ffv1::ChooseLineResiduals());
        EXPECT_TRUE(SamePacketAsLibavcodec(fresh.get(), encoder))
            << av_get_pix_fmt_name(c.format) << " field order " << c.order;
    }
}

// Residuals of a predictor other than libavcodec's: the bytes differ, and the test says so.
void WrongResiduals(const uint8_t* cur, const uint8_t* prev, int width, uint16_t* contexts,
                    int8_t* residuals) {
    ffv1::LineResidualsScalar(cur, prev, width, contexts, residuals);
    residuals[width / 2] = static_cast<int8_t>(residuals[width / 2] + 1);
}

// Wide samples: the same test fails when the encoder codes other bits per sample than the
// stream's.
TEST(OwnFfv1, StartUpTestFailsOnOtherSampleWidths) {
    CodecContextPtr fresh = OpenDefaultFfv1(AV_PIX_FMT_YUV422P10, 64, 48);
    ASSERT_NE(fresh, nullptr);
    ffv1::FrameLayout layout;
    ASSERT_TRUE(OwnFfv1Layout(fresh.get(), &layout));
    layout.bits = 11;
    ffv1::Encoder encoder;
    ffv1::SetUpEncoder(encoder, layout, ffv1::ChooseLineResiduals());
    EXPECT_FALSE(SamePacketAsLibavcodec(fresh.get(), encoder));
}

TEST(OwnFfv1, StartUpTestFailsOnOtherBytes) {
    CodecContextPtr fresh = OpenDefaultFfv1(AV_PIX_FMT_YUV420P, 64, 48);
    ASSERT_NE(fresh, nullptr);
    ffv1::FrameLayout layout;
    ASSERT_TRUE(OwnFfv1Layout(fresh.get(), &layout));
    ffv1::Encoder encoder;
    ffv1::SetUpEncoder(encoder, layout, WrongResiduals);
    EXPECT_FALSE(SamePacketAsLibavcodec(fresh.get(), encoder));

    // Another layout than the stream's: one slice instead of four.
    CodecContextPtr again = OpenDefaultFfv1(AV_PIX_FMT_YUV420P, 64, 48);
    layout.slicesAcross = 1;
    ffv1::SetUpEncoder(encoder, layout, ffv1::ChooseLineResiduals());
    EXPECT_FALSE(SamePacketAsLibavcodec(again.get(), encoder));
}

// A one-frame Y4M clip of the given colour space tag (C...), samples of `bytes` each.
std::string WriteClip(const std::string& name, const char* colourSpace, int bytesPerFrame) {
    const std::string path = ::testing::TempDir() + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fprintf(file, "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C%s\nFRAME\n", colourSpace);
    std::vector<uint8_t> samples(static_cast<size_t>(bytesPerFrame));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    std::fwrite(samples.data(), 1, samples.size(), file);
    std::fclose(file);
    return path;
}

// The whole set-up as the output runs it: used for venthra's default FFV1 of 8- to 16-bit
// frames; never with user options or when the start-up test fails (libavcodec then encodes,
// and nothing is an error).
TEST(OwnFfv1, SetUpUsesItOnlyWhereItWritesLibavcodecsBytes) {
    struct Case {
        const char* name;
        const char* colourSpace;
        int bytesPerFrame;
        std::vector<std::string> codecOptions;
        bool wrongResiduals;
        int encoders;
        bool used;
    };
    const Case cases[] = {
        {"420-one.y4m", "420jpeg", 64 * 48 * 3 / 2, {}, false, 1, true},
        {"420-four.y4m", "420jpeg", 64 * 48 * 3 / 2, {}, false, 4, true},
        {"mono.y4m", "mono", 64 * 48, {}, false, 2, true},
        {"420-options.y4m", "420jpeg", 64 * 48 * 3 / 2, {"slicecrc=1"}, false, 1, false},
        {"420-mismatch.y4m", "420jpeg", 64 * 48 * 3 / 2, {}, true, 1, false},
        {"422p10-one.y4m", "422p10", 64 * 48 * 2 * 2, {}, false, 1, true},
        {"422p10-eight.y4m", "422p10", 64 * 48 * 2 * 2, {}, false, 8, true},
        {"420p12.y4m", "420p12", 64 * 48 * 3, {}, false, 2, true},
        {"422p10-options.y4m", "422p10", 64 * 48 * 2 * 2, {"slicecrc=1"}, false, 1, false},
    };
    const AVOutputFormat* container = av_guess_format(nullptr, "out.mkv", nullptr);
    for (const Case& c : cases) {
        Input input;
        std::string error;
        ASSERT_TRUE(OpenInput(WriteClip(c.name, c.colourSpace, c.bytesPerFrame), &input, &error))
            << c.name << ": " << error;
        EncoderChoice choice;
        ASSERT_TRUE(ChooseEncoder("", container, input, &choice, &error))
            << c.name << ": " << error;
        CodecContextPtr main = OpenEncoder(choice, input, container, c.codecOptions, &error);
        ASSERT_NE(main, nullptr) << c.name << ": " << error;
        OwnFfv1 own;
        std::string whyNot;
        EXPECT_TRUE(SetUpOwnFfv1(choice, c.codecOptions, main.get(), c.encoders, &own, &whyNot,
                                 &error,
                                 c.wrongResiduals ? WrongResiduals : ffv1::ChooseLineResiduals()))
            << c.name << ": " << error;
        EXPECT_EQ(own.used, c.used) << c.name;
        EXPECT_EQ(whyNot.empty(), c.used) << c.name << ": " << whyNot;
        if (own.used) {
            EXPECT_EQ(own.encoders.size(), static_cast<size_t>(c.encoders)) << c.name;
            EXPECT_EQ(own.helper != nullptr, c.encoders == 1) << c.name;
        }
        CloseInput(&input);
    }
}

}  // namespace
}  // namespace venthra
