#include "venthra/y4m_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace venthra {
namespace {

constexpr char kFrameHeaderForTest[] = "FRAME\n";

// A packed frame holds "FRAME\n" and then exactly the picture's samples, plane by plane, row by
// row, two-byte samples least significant byte first; none of the rows' padding, whatever the
// frame's line sizes. Odd sizes round the chroma planes up.
TEST(PackY4mFrame, HoldsThePictureAndNoPadding) {
    struct Case {
        AVPixelFormat format;
        int width, height;
        size_t bytes;  // "FRAME\n" and the planes
    };
    const Case cases[] = {
        {AV_PIX_FMT_GRAY8, 7, 3, 6 + 7 * 3},
        {AV_PIX_FMT_YUV420P, 5, 3, 6 + 5 * 3 + 2 * (3 * 2)},
        {AV_PIX_FMT_YUV420P10, 5, 3, 6 + 2 * (5 * 3 + 2 * (3 * 2))},
        {AV_PIX_FMT_YUV411P, 9, 2, 6 + 9 * 2 + 2 * (3 * 2)},
        {AV_PIX_FMT_YUV444P16, 3, 2, 6 + 2 * 3 * (3 * 2)},
        {AV_PIX_FMT_YUV422P, 720, 480, 6 + 720 * 480 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        AVFrame* frame = av_frame_alloc();
        ASSERT_NE(frame, nullptr);
        frame->format = c.format;
        frame->width = c.width;
        frame->height = c.height;
        ASSERT_GE(av_frame_get_buffer(frame, 64), 0);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.format);
        const int sampleBytes = desc->comp[0].depth > 8 ? 2 : 1;
        // Samples count up from 1 in packing order; the padding holds 0xEE bytes.
        std::vector<uint8_t> expected(kFrameHeaderForTest, kFrameHeaderForTest + 6);
        uint16_t next = 1;
        for (int plane = 0; plane < desc->nb_components; ++plane) {
            const bool chroma = plane > 0;
            const int w = chroma ? AV_CEIL_RSHIFT(c.width, desc->log2_chroma_w) : c.width;
            const int h = chroma ? AV_CEIL_RSHIFT(c.height, desc->log2_chroma_h) : c.height;
            for (int y = 0; y < h; ++y) {
                uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
                std::memset(row, 0xEE, static_cast<size_t>(frame->linesize[plane]));
                for (int x = 0; x < w; ++x, ++next) {
                    const uint16_t value = next & (sampleBytes == 2 ? 0x7FFF : 0x7F);
                    if (sampleBytes == 2) {
                        std::memcpy(row + 2 * x, &value, 2);
                        expected.push_back(static_cast<uint8_t>(value & 0xFF));
                        expected.push_back(static_cast<uint8_t>(value >> 8));
                    } else {
                        row[x] = static_cast<uint8_t>(value);
                        expected.push_back(static_cast<uint8_t>(value));
                    }
                }
            }
        }
        ASSERT_EQ(Y4mFrameBytes(frame), c.bytes);
        ASSERT_EQ(expected.size(), c.bytes);
        std::vector<uint8_t> packed(c.bytes + 1, 0x55);
        PackY4mFrame(frame, packed.data());
        EXPECT_EQ(packed.back(), 0x55) << "written past the frame";
        packed.pop_back();
        EXPECT_TRUE(packed == expected);
        av_frame_free(&frame);
    }
}

// A frame whose planes are placed in a packed frame's bytes, written through its data and line
// sizes as any frame is, leaves exactly the bytes PackY4mFrame makes of the same samples in an
// ordinary frame: planes where they belong, rows of the plane's width, nothing written past
// the end; odd sizes round the chroma planes up.
TEST(PlaceY4mPlanes, WritingThroughThePlanesPacksTheFrame) {
    if (!Y4mPlanesFitInPlace()) GTEST_SKIP() << "samples are not in Y4M's order here";
    struct Case {
        AVPixelFormat format;
        int width, height;
    };
    const Case cases[] = {
        {AV_PIX_FMT_GRAY8, 7, 3},       {AV_PIX_FMT_YUV420P, 5, 3},   {AV_PIX_FMT_YUV420P10, 5, 3},
        {AV_PIX_FMT_YUV411P, 9, 2},     {AV_PIX_FMT_YUV444P16, 3, 2}, {AV_PIX_FMT_YUV422P12, 1, 1},
        {AV_PIX_FMT_YUV420P, 719, 481},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        AVFrame* ordinary = av_frame_alloc();
        AVFrame* placed = av_frame_alloc();
        ASSERT_TRUE(ordinary != nullptr && placed != nullptr);
        for (AVFrame* frame : {ordinary, placed}) {
            frame->format = c.format;
            frame->width = c.width;
            frame->height = c.height;
        }
        ASSERT_GE(av_frame_get_buffer(ordinary, 64), 0);
        const size_t bytes = Y4mFrameBytes(ordinary);
        std::vector<uint8_t> buffer(bytes + 1, 0x55);
        PlaceY4mPlanes(placed, buffer.data());
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.format);
        const int sampleBytes = desc->comp[0].depth > 8 ? 2 : 1;
        uint8_t next = 1;
        for (int plane = 0; plane < desc->nb_components; ++plane) {
            const bool chroma = plane > 0;
            const int w = chroma ? AV_CEIL_RSHIFT(c.width, desc->log2_chroma_w) : c.width;
            const int h = chroma ? AV_CEIL_RSHIFT(c.height, desc->log2_chroma_h) : c.height;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w * sampleBytes; ++x, next = next % 250 + 1) {
                    ordinary->data[plane][y * ordinary->linesize[plane] + x] = next;
                    placed->data[plane][y * placed->linesize[plane] + x] = next;
                }
            }
        }
        std::vector<uint8_t> packed(bytes);
        PackY4mFrame(ordinary, packed.data());
        EXPECT_EQ(buffer.back(), 0x55) << "written past the frame";
        buffer.pop_back();
        EXPECT_TRUE(buffer == packed);
        av_frame_free(&ordinary);
        av_frame_free(&placed);
    }
}

}  // namespace
}  // namespace venthra
