#include "venthra/y4m_file_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "venthra/input.h"

namespace venthra {
namespace {

// What reading gave for one frame, or how reading ended.
struct Read {
    ReadKind kind;
    int64_t pts = 0;
    int64_t position = 0;
    std::vector<uint8_t> samples;  // every plane's lines one after another
    std::string error;
};

// Every frame to the end; a frame whose samples are left for later is filled first.
std::vector<Read> ReadAll(Input& input) {
    std::vector<Read> reads;
    FramePtr frame = MakeFrame();
    PacketPtr other = MakePacket();
    for (;;) {
        Read read;
        read.kind = ReadNext(input, frame.get(), other.get(), &read.error);
        if (read.kind == ReadKind::frame && input.frameUnfilled) {
            EXPECT_TRUE(FillFrame(*input.view, frame.get(), &read.error)) << read.error;
        }
        if (read.kind == ReadKind::frame) {
            read.pts = frame->pts;
            read.position = frame->pkt_pos;
            const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame->format),
                                                       frame->width, frame->height, 1);
            read.samples.resize(static_cast<size_t>(bytes));
            av_image_copy_to_buffer(read.samples.data(), bytes, frame->data, frame->linesize,
                                    static_cast<AVPixelFormat>(frame->format), frame->width,
                                    frame->height, 1);
            av_frame_unref(frame.get());
        }
        const bool more = read.kind == ReadKind::frame;
        reads.push_back(std::move(read));
        if (!more) return reads;
    }
}

// A Y4M file of 8x6 frames, each under its own frame header, with `tail` written after them.
std::string WriteFile(const std::string& name, const std::string& streamHeader,
                      const std::vector<std::string>& frameHeaders, int bytesPerFrame,
                      const std::string& tail) {
    const std::string path = ::testing::TempDir() + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs(streamHeader.c_str(), file);
    for (size_t f = 0; f < frameHeaders.size(); ++f) {
        std::fputs(frameHeaders[f].c_str(), file);
        for (int i = 0; i < bytesPerFrame; ++i) std::fputc(static_cast<int>(i * 7 + f * 31), file);
    }
    std::fputs(tail.c_str(), file);
    std::fclose(file);
    return path;
}

// Frames read through the view, their samples read at once or left for later, are the
// demuxer's, frame for frame, wherever the view steps aside: a frame header with tags, a cut
// last frame, bytes after the last frame; and the reading ends as the demuxer ends it.
TEST(Y4mFileView, GivesTheDemuxersFrames) {
    const std::string plain = "FRAME\n";
    const std::vector<std::string> five(5, plain);
    const std::vector<std::string> tagged = {plain, plain, "FRAME Ixyz\n", plain, plain};
    // Long enough for the view to read the stream header from the file.
    const std::string header8 = "YUV4MPEG2 W8 H6 F25:1 Ip A1:1 C420jpeg XPADDING=123456789\n";
    const std::string header10 = "YUV4MPEG2 W8 H6 F25:1 Ip A1:1 C420p10 XPADDING=12345678\n";
    constexpr int kBytes8 = 8 * 6 * 3 / 2;
    constexpr int kBytes10 = 8 * 6 * 3;
    struct Case {
        const char* name;
        std::string header;
        std::vector<std::string> frames;
        int bytes;
        std::string tail;
        size_t frameCount;
    };
    const Case cases[] = {
        {"plain8.y4m", header8, five, kBytes8, "", 5},
        {"plain10.y4m", header10, five, kBytes10, "", 5},
        {"tagged8.y4m", header8, tagged, kBytes8, "", 5},
        {"tagged10.y4m", header10, tagged, kBytes10, "", 5},
        {"cut8.y4m", header8, five, kBytes8, "FRAME\n" + std::string(kBytes8 / 2, 'x'), 5},
        {"trailing8.y4m", header8, five, kBytes8, "FRA", 5},
        {"cut10.y4m", header10, five, kBytes10, "FRAME\n" + std::string(kBytes10 - 1, 'x'), 5},
    };
    for (const Case& c : cases) {
        const std::string path = WriteFile(c.name, c.header, c.frames, c.bytes, c.tail);
        std::string error;
        Input demuxed;
        ASSERT_TRUE(OpenInput(path, &demuxed, &error)) << c.name << ": " << error;
        demuxed.view.reset();
        const std::vector<Read> expected = ReadAll(demuxed);
        ASSERT_EQ(expected.size(), c.frameCount + 1) << c.name;
        CloseInput(&demuxed);
        for (const bool later : {false, true}) {
            const std::string name = std::string(c.name) + (later ? " filled later" : "");
            Input viewed;
            ASSERT_TRUE(OpenInput(path, &viewed, &error)) << name << ": " << error;
            ASSERT_NE(viewed.view, nullptr) << name;
            viewed.view->fillLater = later;
            const std::vector<Read> got = ReadAll(viewed);
            ASSERT_EQ(got.size(), expected.size()) << name;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].kind, expected[i].kind) << name << " read " << i;
                EXPECT_EQ(got[i].pts, expected[i].pts) << name << " frame " << i;
                EXPECT_EQ(got[i].position, expected[i].position) << name << " frame " << i;
                EXPECT_EQ(got[i].samples, expected[i].samples) << name << " frame " << i;
                EXPECT_EQ(got[i].error, expected[i].error) << name << " read " << i;
            }
            CloseInput(&viewed);
        }
    }
}

// A frame left for later whose samples the file no longer holds when it is filled (the file
// was cut meanwhile) is an error with its cause, not a frame of stale samples.
TEST(Y4mFileView, AFrameFilledAfterTheFileWasCutIsAnError) {
    const std::string header = "YUV4MPEG2 W8 H6 F25:1 Ip A1:1 C420jpeg XPADDING=123456789\n";
    const std::string path =
        WriteFile("shrinking.y4m", header, std::vector<std::string>(4, "FRAME\n"), 72, "");
    Input input;
    std::string error;
    ASSERT_TRUE(OpenInput(path, &input, &error)) << error;
    ASSERT_NE(input.view, nullptr);
    input.view->fillLater = true;
    FramePtr frame = MakeFrame();
    PacketPtr other = MakePacket();
    // The first frames come from the demuxer or are filled at once; the last is left for later.
    for (int f = 0; f < 4; ++f) {
        ASSERT_EQ(ReadNext(input, frame.get(), other.get(), &error), ReadKind::frame) << error;
        if (f < 3) av_frame_unref(frame.get());
    }
    ASSERT_TRUE(input.frameUnfilled);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size() + 2 * (6 + 72))), 0);
    EXPECT_FALSE(FillFrame(*input.view, frame.get(), &error));
    EXPECT_EQ(error, "cannot read the input: it has become shorter");
    av_frame_unref(frame.get());
    CloseInput(&input);
}

}  // namespace
}  // namespace venthra
