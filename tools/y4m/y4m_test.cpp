#include "tools/y4m/y4m.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace venthra {
namespace {

// A temporary stream holding `bytes`, rewound for reading.
std::FILE* streamOf(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

TEST(Y4m, HeadersAcceptedAndRefused) {
    struct Case {
        const char* header;
        bool accepted;
        const char* errorPart;
    };
    const Case cases[] = {
        {"YUV4MPEG2 W720 H480 F30000:1001 It A10:11 C420jpeg XYSCSS=420JPEG\n", true, ""},
        {"YUV4MPEG2 W64 H32 F25:1 Ib\n", true, ""},
        {"YUV4MPEG2 W64 H32 F25:1 Ip C420mpeg2\n", true, ""},
        {"YUV4MPEG2 W64 H32 F25:1 C422\n", false, "4:2:0"},
        {"YUV4MPEG2 W64 H32 F25:1 C420p10\n", false, "4:2:0"},
        {"YUV4MPEG2 W63 H32\n", false, "size"},
        {"YUV4MPEG2 W100000 H32\n", false, "size"},
        {"YUV4MPEG2 H32\n", false, "size"},
        {"YUV4MPEG2 Wx H32\n", false, "malformed"},
        {"YUV4MPEG2 W64 H32 F0:1\n", false, "malformed"},
        {"RIFF....\n", false, "not a YUV4MPEG2"},
        {"", false, "empty"},
    };
    for (const Case& c : cases) {
        std::FILE* f = streamOf(c.header);
        Y4mFormat format;
        std::string error;
        EXPECT_EQ(readY4mHeader(f, format, error), c.accepted) << c.header;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.header << " -> " << error;
        std::fclose(f);
    }
}

TEST(Y4m, FramesRoundTripAndTruncationIsAFault) {
    Y4mFormat format;
    format.width = 8;
    format.height = 4;
    format.fieldOrder = FieldOrder::BottomFirst;
    Frame420 frame;
    allocateFrame(frame, 8, 4);
    for (size_t i = 0; i < frame.y.size(); ++i) frame.y[i] = static_cast<uint8_t>(i * 7);
    frame.cb[3] = 1;
    frame.cr[5] = 250;

    std::FILE* f = std::tmpfile();
    std::string error;
    ASSERT_TRUE(writeY4mHeader(f, format, error));
    ASSERT_TRUE(writeY4mFrame(f, frame, error));
    ASSERT_TRUE(writeY4mFrame(f, frame, error));
    std::fputs("FRAME Ixyz\n", f);  // a frame header with parameters, then half its data
    std::fwrite(frame.y.data(), 1, 10, f);
    std::rewind(f);

    Y4mFormat read;
    ASSERT_TRUE(readY4mHeader(f, read, error)) << error;
    EXPECT_EQ(read.width, 8);
    EXPECT_EQ(read.height, 4);
    EXPECT_EQ(read.fieldOrder, FieldOrder::BottomFirst);
    Frame420 back;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(readY4mFrame(f, read, back, error)) << error;
        EXPECT_EQ(back.y, frame.y);
        EXPECT_EQ(back.cb, frame.cb);
        EXPECT_EQ(back.cr, frame.cr);
    }
    EXPECT_FALSE(readY4mFrame(f, read, back, error));
    EXPECT_NE(error.find("truncated"), std::string::npos);
    std::fclose(f);

    f = streamOf("");
    EXPECT_FALSE(readY4mFrame(f, read, back, error));
    EXPECT_TRUE(error.empty()) << "a clean end of stream is not a fault";
    std::fclose(f);
}

}  // namespace
}  // namespace venthra
