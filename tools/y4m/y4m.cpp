#include "tools/y4m/y4m.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace venthra {
namespace {

constexpr size_t kMaxLineLength = 4096;

// Reads up to and excluding '\n'. False at end of stream before any byte, or on a line that
// never ends (a stream that is not Y4M at all).
bool readLine(std::FILE* in, std::string& line, bool& sawAnything) {
    line.clear();
    sawAnything = false;
    for (;;) {
        int c = std::fgetc(in);
        if (c == EOF) return false;
        sawAnything = true;
        if (c == '\n') return true;
        if (line.size() >= kMaxLineLength) return false;
        line.push_back(static_cast<char>(c));
    }
}

bool parsePositive(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool parseRatio(const std::string& text, int& numerator, int& denominator) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parsePositive(text.substr(0, colon), numerator) &&
           parsePositive(text.substr(colon + 1), denominator);
}

bool writeAll(std::FILE* out, const std::vector<uint8_t>& bytes, std::string& error) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        error = std::string("cannot write the Y4M stream: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool readAll(std::FILE* in, std::vector<uint8_t>& bytes) {
    return std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
}

}  // namespace

void allocateFrame(Frame420& frame, int width, int height) {
    frame.width = width;
    frame.height = height;
    size_t chroma = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    frame.y.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    frame.cb.assign(chroma, 128);
    frame.cr.assign(chroma, 128);
}

bool readY4mHeader(std::FILE* in, Y4mFormat& format, std::string& error) {
    std::string line;
    bool sawAnything = false;
    if (!readLine(in, line, sawAnything) || line.compare(0, 10, "YUV4MPEG2 ") != 0) {
        error = sawAnything ? "not a YUV4MPEG2 stream" : "empty input: no YUV4MPEG2 header";
        return false;
    }
    format = Y4mFormat{};
    format.width = 0;
    format.height = 0;
    format.fieldOrder = FieldOrder::Progressive;
    size_t pos = 10;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        std::string token = line.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        std::string value = token.substr(1);
        bool ok = true;
        switch (token[0]) {
            case 'W':
                ok = parsePositive(value, format.width);
                break;
            case 'H':
                ok = parsePositive(value, format.height);
                break;
            case 'F':
                ok = parseRatio(value, format.rateNumerator, format.rateDenominator) &&
                     format.rateNumerator > 0 && format.rateDenominator > 0;
                break;
            case 'A':
                ok = parseRatio(value, format.aspectNumerator, format.aspectDenominator);
                break;
            case 'I':
                if (value == "t" || value == "?" || value == "m") {
                    format.fieldOrder = FieldOrder::TopFirst;
                } else if (value == "b") {
                    format.fieldOrder = FieldOrder::BottomFirst;
                } else if (value == "p") {
                    format.fieldOrder = FieldOrder::Progressive;
                } else {
                    ok = false;
                }
                break;
            case 'C':
                if (value != "420jpeg" && value != "420paldv" && value != "420mpeg2" &&
                    value != "420") {
                    error = "only 8-bit 4:2:0 YUV4MPEG2 is supported, not C" + value +
                            " (convert with: ffmpeg -i IN -pix_fmt yuv420p OUT.y4m)";
                    return false;
                }
                break;
            default:
                break;  // X comments and future tags carry nothing we need
        }
        if (!ok) {
            error = "malformed YUV4MPEG2 header field '" + token + "'";
            return false;
        }
    }
    if (format.width <= 0 || format.height <= 0 || format.width % 2 != 0 ||
        format.height % 2 != 0 || format.width > kMaxY4mDimension ||
        format.height > kMaxY4mDimension) {
        error = "unsupported frame size " + std::to_string(format.width) + "x" +
                std::to_string(format.height) + " (even sizes up to " +
                std::to_string(kMaxY4mDimension) + ")";
        return false;
    }
    return true;
}

bool readY4mFrame(std::FILE* in, const Y4mFormat& format, Frame420& frame, std::string& error) {
    error.clear();
    std::string line;
    bool sawAnything = false;
    if (!readLine(in, line, sawAnything)) {
        if (sawAnything) error = "truncated or malformed FRAME header";
        return false;
    }
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        error = "expected a FRAME header";
        return false;
    }
    if (frame.width != format.width || frame.height != format.height) {
        allocateFrame(frame, format.width, format.height);
    }
    if (!readAll(in, frame.y) || !readAll(in, frame.cb) || !readAll(in, frame.cr)) {
        error = "truncated frame data";
        return false;
    }
    return true;
}

bool writeY4mHeader(std::FILE* out, const Y4mFormat& format, std::string& error) {
    const char* interlace = format.fieldOrder == FieldOrder::Progressive ? "p"
                            : format.fieldOrder == FieldOrder::TopFirst  ? "t"
                                                                         : "b";
    if (std::fprintf(out, "YUV4MPEG2 W%d H%d F%d:%d I%s A%d:%d C420jpeg XYSCSS=420JPEG\n",
                     format.width, format.height, format.rateNumerator, format.rateDenominator,
                     interlace, format.aspectNumerator, format.aspectDenominator) < 0) {
        error = std::string("cannot write the Y4M stream: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool writeY4mFrame(std::FILE* out, const Frame420& frame, std::string& error) {
    if (std::fputs("FRAME\n", out) < 0) {
        error = std::string("cannot write the Y4M stream: ") + std::strerror(errno);
        return false;
    }
    return writeAll(out, frame.y, error) && writeAll(out, frame.cb, error) &&
           writeAll(out, frame.cr, error);
}

}  // namespace venthra
