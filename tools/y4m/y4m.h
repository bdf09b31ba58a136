// YUV4MPEG2 streams of 8-bit 4:2:0 frames, the one format the developer tools read and write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace venthra {

enum class FieldOrder { Progressive, TopFirst, BottomFirst };

struct Y4mFormat {
    int width = 720;
    int height = 480;
    int rateNumerator = 30000;
    int rateDenominator = 1001;
    int aspectNumerator = 0;  // 0:0 means unknown
    int aspectDenominator = 0;
    FieldOrder fieldOrder = FieldOrder::TopFirst;
};

// One 8-bit 4:2:0 frame: luma width x height, each chroma plane (width/2) x (height/2).
struct Frame420 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> cb;
    std::vector<uint8_t> cr;
};

// Keeps header values far from anything that would make a frame allocation absurd.
constexpr int kMaxY4mDimension = 8192;

void allocateFrame(Frame420& frame, int width, int height);

// Each returns false and sets `error` to one line naming the cause.
bool readY4mHeader(std::FILE* in, Y4mFormat& format, std::string& error);
// Returns false at a clean end of stream with `error` empty, or on a fault with `error` set.
bool readY4mFrame(std::FILE* in, const Y4mFormat& format, Frame420& frame, std::string& error);
bool writeY4mHeader(std::FILE* out, const Y4mFormat& format, std::string& error);
bool writeY4mFrame(std::FILE* out, const Frame420& frame, std::string& error);

}  // namespace venthra
