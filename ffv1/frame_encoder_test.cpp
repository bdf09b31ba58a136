#include "ffv1/frame_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "testing/libavcodec_oracle.h"

namespace ffv1 {
namespace {

std::string Describe(const TestPicture& s) {
    static const char* const kContents[] = {"noise", "flat",    "gradient",
                                            "0/255", "stripes", "mixed"};
    static const char* const kStructures[] = {"", "top first", "bottom first", "progressive"};
    return std::string(av_get_pix_fmt_name(s.format)) + " " + std::to_string(s.width) + "x" +
           std::to_string(s.height) + " " + kContents[static_cast<int>(s.content)] + " " +
           kStructures[static_cast<int>(s.structure)] + " SAR " + std::to_string(s.aspect.num) +
           ":" + std::to_string(s.aspect.den);
}

// libavcodec's packet, and this encoder's with every set of forms FormsToTest gives (each form
// of each step this processor runs, forced in turn).
void ExpectSamePacket(const AVFrame* frame, const std::string& what, int slices = 4) {
    std::string error;
    const std::vector<uint8_t> expected = LibavcodecPacket(frame, slices, &error);
    ASSERT_FALSE(expected.empty()) << what << ": libavcodec: " << error;
    for (const EncoderForms& forms : FormsToTest()) {
        const std::vector<uint8_t> own = OwnPacket(frame, slices, forms);
        ASSERT_EQ(own.size(), expected.size()) << what << ", " << forms.name;
        size_t first = 0;
        while (first < own.size() && own[first] == expected[first]) ++first;
        EXPECT_EQ(first, own.size()) << what << ", " << forms.name << ": first different byte";
    }
}

void ExpectSamePacket(const TestPicture& picture, int slices = 4) {
    const OwnedFrame frame = MakePicture(picture);
    ASSERT_NE(frame, nullptr) << Describe(picture);
    ExpectSamePacket(frame.get(), Describe(picture) + " in " + std::to_string(slices) + " slices",
                     slices);
}

const AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                  AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV440P,
                                  AV_PIX_FMT_GRAY8};

const Content kContents[] = {Content::noise,       Content::flat,    Content::gradient,
                             Content::alternating, Content::stripes, Content::mixed};

// Every format with every kind of content at a full NTSC size: escapes (noise), long runs whose
// adaptation carries from line to line (flat), residual folding at the 8-bit wrap (0/255).
TEST(Ffv1Packets, EveryFormatAndContentAsLibavcodec) {
    for (AVPixelFormat format : kFormats) {
        for (Content content : kContents) {
            TestPicture picture;
            picture.format = format;
            picture.width = 720;
            picture.height = 480;
            picture.content = content;
            ExpectSamePacket(picture);
        }
    }
}

const AVPixelFormat kWideFormats[] = {
    AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_GRAY10,
    AV_PIX_FMT_YUV420P9,  AV_PIX_FMT_YUV422P12, AV_PIX_FMT_GRAY12,    AV_PIX_FMT_YUV444P14,
    AV_PIX_FMT_YUV420P16, AV_PIX_FMT_YUV422P16, AV_PIX_FMT_GRAY16,    AV_PIX_FMT_YUV440P10};

// Range-coded planes of 9 to 16 bits, every kind of content: the differences' wrap at the
// sample width (0 and the top value alternating), the longest symbols (noise), and 16-bit
// samples above 32767, which the reference predicts from as negative numbers.
TEST(Ffv1Packets, WideFormatsAndContentsAsLibavcodec) {
    for (AVPixelFormat format : kWideFormats) {
        for (Content content : kContents) {
            TestPicture picture;
            picture.format = format;
            picture.width = 96;
            picture.height = 64;
            picture.content = content;
            ExpectSamePacket(picture);
        }
    }
}

// Wide samples at capture sizes, odd sizes whose last slices are a sample or a chroma sample
// larger, the smallest sizes, and other slice grids.
TEST(Ffv1Packets, WideSizesAndGridsAsLibavcodec) {
    struct Case {
        AVPixelFormat format;
        int width, height, slices;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV422P10, 720, 486, 4}, {AV_PIX_FMT_YUV420P10, 720, 576, 4},
        {AV_PIX_FMT_YUV422P10, 725, 485, 4}, {AV_PIX_FMT_YUV420P12, 333, 201, 4},
        {AV_PIX_FMT_YUV444P10, 4, 4, 4},     {AV_PIX_FMT_GRAY10, 5, 7, 4},
        {AV_PIX_FMT_YUV420P10, 722, 480, 4}, {AV_PIX_FMT_YUV422P10, 718, 486, 9},
        {AV_PIX_FMT_YUV420P10, 720, 480, 6}, {AV_PIX_FMT_YUV422P16, 352, 288, 1},
    };
    for (const Case& c : cases) {
        for (Content content : {Content::noise, Content::mixed}) {
            TestPicture picture;
            picture.format = c.format;
            picture.width = c.width;
            picture.height = c.height;
            picture.content = content;
            picture.structure = PictureStructure::bottomFieldFirst;
            picture.aspect = {10, 11};
            ExpectSamePacket(picture, c.slices);
        }
    }
}

// Sizes: PAL, the smallest each sampling splits into four slices, and sizes whose right or
// lower slices are a sample or a chroma sample larger than the others.
TEST(Ffv1Packets, SizesAsLibavcodec) {
    struct Case {
        AVPixelFormat format;
        int width, height;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 720, 576}, {AV_PIX_FMT_YUV422P, 720, 486},
        {AV_PIX_FMT_YUV444P, 4, 4},     {AV_PIX_FMT_GRAY8, 4, 4},
        {AV_PIX_FMT_YUV420P, 4, 4},     {AV_PIX_FMT_YUV410P, 8, 8},
        {AV_PIX_FMT_YUV411P, 8, 4},     {AV_PIX_FMT_YUV440P, 4, 4},
        {AV_PIX_FMT_YUV444P, 721, 483}, {AV_PIX_FMT_GRAY8, 5, 7},
        {AV_PIX_FMT_YUV420P, 725, 485}, {AV_PIX_FMT_YUV422P, 13, 5},
        {AV_PIX_FMT_YUV411P, 17, 9},    {AV_PIX_FMT_YUV410P, 1009, 1019},
        {AV_PIX_FMT_YUV440P, 7, 13},    {AV_PIX_FMT_YUV444P, 1008, 1024},
    };
    for (const Case& c : cases) {
        for (Content content : {Content::noise, Content::mixed, Content::flat}) {
            TestPicture picture;
            picture.format = c.format;
            picture.width = c.width;
            picture.height = c.height;
            picture.content = content;
            ExpectSamePacket(picture);
        }
    }
}

// Grids other than 2x2, and 2x2 grids whose split falls inside a chroma sample (the slice after
// it starts its chroma at the sample the split is in): one slice, and the grids libavcodec
// makes of 6, 9, 12, 15 and 16.
TEST(Ffv1Packets, SliceGridsAsLibavcodec) {
    struct Case {
        AVPixelFormat format;
        int width, height, slices;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 720, 486, 4},  {AV_PIX_FMT_YUV420P, 722, 480, 4},
        {AV_PIX_FMT_YUV411P, 718, 480, 4},  {AV_PIX_FMT_YUV410P, 722, 578, 4},
        {AV_PIX_FMT_YUV420P, 720, 480, 6},  {AV_PIX_FMT_YUV422P, 718, 486, 9},
        {AV_PIX_FMT_YUV410P, 722, 578, 12}, {AV_PIX_FMT_GRAY8, 725, 485, 15},
        {AV_PIX_FMT_YUV444P, 720, 576, 16}, {AV_PIX_FMT_YUV420P, 352, 288, 1},
        {AV_PIX_FMT_YUV411P, 66, 58, 1},    {AV_PIX_FMT_YUV440P, 7, 13, 1},
    };
    for (const Case& c : cases) {
        for (Content content : {Content::noise, Content::mixed}) {
            TestPicture picture;
            picture.format = c.format;
            picture.width = c.width;
            picture.height = c.height;
            picture.content = content;
            ExpectSamePacket(picture, c.slices);
        }
    }
}

TEST(Ffv1Packets, FieldOrdersAndAspectRatiosAsLibavcodec) {
    const PictureStructure structures[] = {PictureStructure::progressive,
                                           PictureStructure::topFieldFirst,
                                           PictureStructure::bottomFieldFirst};
    const AVRational aspects[] = {{0, 1}, {10, 11}, {40, 33}, {1, 1}, {0, 0}, {65535, 65534}};
    for (PictureStructure structure : structures) {
        for (AVRational aspect : aspects) {
            TestPicture picture;
            picture.width = 96;
            picture.height = 64;
            picture.structure = structure;
            picture.aspect = aspect;
            picture.content = Content::mixed;
            ExpectSamePacket(picture);
        }
    }
}

TEST(Ffv1Packets, CompositeFramesAsLibavcodec) {
    for (long n : {0L, 7L}) {
        const OwnedFrame frame = CompositeFrame(720, 480, n);
        ExpectSamePacket(frame.get(), "composite frame " + std::to_string(n));
    }
}

// One encoder over frames of different content: nothing of one frame may leak into the next.
TEST(Ffv1Packets, EncoderReusedAcrossFrames) {
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10}) {
        TestPicture picture;
        picture.format = format;
        picture.width = 128;
        picture.height = 96;
        const OwnedFrame frame = MakePicture(picture);
        const FrameLayout layout = LayoutOf(frame.get(), 4);
        for (const EncoderForms& forms : FormsToTest()) {
            Encoder encoder;
            SetUpEncoderWith(encoder, layout, forms);
            std::vector<uint8_t> out(MaxFrameBytes(layout));
            for (Content content :
                 {Content::noise, Content::flat, Content::alternating, Content::mixed}) {
                FillPicture(frame.get(), content, 3);
                const size_t size =
                    EncodeFrame(encoder, PlanesOf(frame.get()), TagsOf(frame.get()), out.data());
                std::string error;
                const std::vector<uint8_t> expected = LibavcodecPacket(frame.get(), 4, &error);
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), expected)
                    << av_get_pix_fmt_name(format) << " " << forms.name;
            }
        }
    }
}

// A frame split between two encoders, its first half of the slices on one and the rest on the
// other, is the same packet when the halves are put together.
TEST(Ffv1Packets, SlicesEncodedApartMakeTheFrame) {
    TestPicture picture;
    picture.format = AV_PIX_FMT_YUV422P;
    picture.width = 725;
    picture.height = 487;
    picture.content = Content::mixed;
    const OwnedFrame frame = MakePicture(picture);
    const FrameLayout layout = LayoutOf(frame.get(), 4);
    Encoder first, second;
    // The two halves with different forms where this processor has more than one.
    const std::vector<EncoderForms> forms = FormsToTest();
    SetUpEncoderWith(first, layout, forms.front());
    SetUpEncoderWith(second, layout, forms.back());
    std::vector<uint8_t> out(MaxFrameBytes(layout)), rest(MaxFrameBytes(layout));
    const size_t head =
        EncodeSlices(first, PlanesOf(frame.get()), TagsOf(frame.get()), 0, 2, out.data());
    const size_t tail = EncodeSlices(second, PlanesOf(frame.get()), TagsOf(frame.get()), 2,
                                     SliceCount(layout), rest.data());
    std::vector<uint8_t> joined(out.begin(), out.begin() + head);
    joined.insert(joined.end(), rest.begin(), rest.begin() + tail);
    EXPECT_EQ(joined, OwnPacket(frame.get(), 4));
}

// The worst case for size: noise costs escapes (8 bits) or the longest symbols (more bits)
// everywhere; the bound must hold it.
TEST(Ffv1Packets, WorstCaseFitsTheBound) {
    for (AVPixelFormat format : {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUV444P16}) {
        for (Content content : {Content::noise, Content::alternating}) {
            TestPicture picture;
            picture.format = format;
            picture.width = 64;
            picture.height = 64;
            picture.content = content;
            const OwnedFrame frame = MakePicture(picture);
            const std::vector<uint8_t> packet = OwnPacket(frame.get(), 4);
            EXPECT_LT(packet.size(), MaxFrameBytes(LayoutOf(frame.get(), 4)))
                << av_get_pix_fmt_name(format);
        }
    }
}

TEST(Ffv1Layouts, WhatThisEncoderWrites) {
    struct Case {
        int width, height, shiftX, shiftY, slicesAcross, slicesDown;
        bool supported;
    };
    const Case cases[] = {
        {720, 480, 1, 1, 2, 2, true},  {4, 4, 0, 0, 2, 2, true},      {4, 4, 1, 1, 2, 2, true},
        {3, 4, 0, 0, 2, 2, false},     {4, 3, 0, 0, 2, 2, false},     {722, 480, 1, 1, 2, 2, true},
        {720, 486, 1, 1, 2, 2, true},  {8, 8, 2, 2, 2, 2, true},      {2, 2, 0, 0, 1, 1, true},
        {1, 2, 0, 0, 1, 1, false},     {2, 1, 0, 0, 1, 1, false},     {720, 480, 1, 1, 3, 2, true},
        {720, 480, 1, 1, 3, 3, true},  {720, 480, 1, 1, 2, 3, false}, {720, 480, 1, 1, 4, 2, false},
        {720, 480, 1, 1, 15, 8, true}, {720, 480, 1, 1, 9, 9, false}, {720, 480, 3, 0, 2, 2, false},
        {5, 4, 0, 0, 3, 2, false},
    };
    for (const Case& c : cases) {
        FrameLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.chromaShiftX = c.shiftX;
        layout.chromaShiftY = c.shiftY;
        layout.slicesAcross = c.slicesAcross;
        layout.slicesDown = c.slicesDown;
        EXPECT_EQ(LayoutSupported(layout), c.supported)
            << c.width << "x" << c.height << " shifts " << c.shiftX << "," << c.shiftY << " slices "
            << c.slicesAcross << "x" << c.slicesDown;
    }
}

// What the encoder chooses on the processor it runs on, and one small frame with it: the test
// run under emulated processors (VENTHRA_TEST_CPU names the model), where the wide forms are
// missing; natively every form is checked above.
TEST(Ffv1ChosenForms, FollowTheProcessorAndMakeLibavcodecsPacket) {
    const char* cpu = std::getenv("VENTHRA_TEST_CPU");
    if (cpu != nullptr && std::string(cpu) == "Nehalem") {
        EXPECT_EQ(ChooseLineResiduals(), LineResidualsScalar);
        EXPECT_EQ(ChooseCodeLine(), CodeLineGeneric);
    }
    TestPicture picture;
    picture.width = 96;
    picture.height = 64;
    picture.content = Content::mixed;
    const OwnedFrame frame = MakePicture(picture);
    std::string error;
    EXPECT_EQ(OwnPacket(frame.get(), 4), LibavcodecPacket(frame.get(), 4, &error)) << error;
}

}  // namespace
}  // namespace ffv1
