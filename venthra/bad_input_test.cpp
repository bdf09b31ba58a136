// Bad inputs through the built program, one table: each case must end with exactly one line on
// stderr that names the cause, the status the case calls for, no crash, and no output that
// passes for complete. Where the input is good up to frame k, the output must hold frames 0 to
// k - 1. Inputs are written here (Y4M by hand, other formats with the ffmpeg program).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "testing/program_harness.h"

namespace venthra {
namespace {

constexpr int kGoodFrames = 5;

using testing::ReadFile;
using testing::WriteFile;

// A 4:2:0 Y4M stream with frames that differ, so that the filter has work to do.
std::string Y4m(int width, int height, int frames) {
    std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                      " F25:1 Ip A1:1 C420jpeg\n";
    const int chroma = ((width + 1) / 2) * ((height + 1) / 2);
    for (int f = 0; f < frames; ++f) {
        out += "FRAME\n";
        for (int i = 0; i < width * height; ++i) {
            const int x = i % width, y = i / width;
            out += static_cast<char>(100 + ((x + y + f) % 2 ? 20 : -20) + (x * 3 + y) % 40);
        }
        out.append(2 * static_cast<size_t>(chroma), static_cast<char>(128));
    }
    return out;
}

// Frames in a Y4M file, or -1 when it is not one or a frame is cut short.
int CountY4mFrames(const std::string& bytes) {
    const size_t headerEnd = bytes.find('\n');
    if (bytes.compare(0, 10, "YUV4MPEG2 ") != 0 || headerEnd == std::string::npos) return -1;
    const std::string header = bytes.substr(0, headerEnd);
    int width = 0, height = 0;
    std::sscanf(header.c_str() + header.find(" W") + 2, "%d", &width);
    std::sscanf(header.c_str() + header.find(" H") + 2, "%d", &height);
    const size_t frameBytes = static_cast<size_t>(width) * height +
                              2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    int frames = 0;
    for (size_t at = headerEnd + 1; at < bytes.size(); ++frames) {
        const size_t lineEnd = bytes.find('\n', at);
        if (lineEnd == std::string::npos || bytes.compare(at, 5, "FRAME") != 0) return -1;
        at = lineEnd + 1 + frameBytes;
        if (at > bytes.size()) return -1;
    }
    return frames;
}

struct Outcome {
    int status = -1;  // exit status; 128 + n when killed by signal n
    std::string stderrText;
};

// Runs a shell command line in `directory`, with $V standing for the built venthra, and reports
// the status of venthra itself, also when it is not last in a pipe.
Outcome RunShell(const std::string& directory, const std::string& commandLine) {
    const testing::ScriptRun run =
        testing::RunScript(directory, commandLine + "\necho \"${PIPESTATUS[0]}\" >status.txt");
    Outcome outcome;
    if (run.status == -1) return outcome;
    outcome.status = std::atoi(ReadFile(directory + "/status.txt").c_str());
    outcome.stderrText = run.errors;
    return outcome;
}

// What the output must hold afterwards.
enum class Expect { nothing, frames };

struct Case {
    const char* name;
    const char* commandLine;  // $V is venthra; the output is out.y4m or out.mkv
    int status;
    const char* cause;  // the stderr line must contain this; nullptr: stderr stays empty
    Expect output;
    int frames;                    // for Expect::frames
    const char* absent = nullptr;  // another output name that must not exist afterwards
};

class BadInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = testing::MakeTestDirectory("venthra-bad-input");
        ASSERT_NE(directory_, "");
        const std::string d = directory_ + "/";
        const std::string good = Y4m(64, 48, kGoodFrames);
        WriteFile(d + "good.y4m", good);
        WriteFile(d + "empty.y4m", "");
        WriteFile(d + "truncated-header.y4m", "YUV4MPEG2 W64 H4");
        // The last frame loses its second half: frames 0 to 3 are whole.
        WriteFile(d + "truncated-last-frame.y4m", good.substr(0, good.size() - 64 * 48 / 2));
        std::string garbage;
        uint32_t state = 1;
        for (int i = 0; i < 20000; ++i) {
            state = state * 1664525u + 1013904223u;
            garbage += static_cast<char>(state >> 24);
        }
        WriteFile(d + "garbage.y4m", garbage);
        WriteFile(d + "notes.mkv", "These are notes, not a video.\n");
        WriteFile(d + "zero-frames.y4m", Y4m(64, 48, 0));
        WriteFile(d + "one-frame.y4m", Y4m(64, 48, 1));
        WriteFile(d + "odd-size.y4m", Y4m(33, 17, 3));
        WriteFile(d + "hd.y4m", Y4m(1920, 1080, 1));
        WriteFile(d + "wide.y4m", Y4m(1024, 480, 1));
        WriteFile(d + "tall.y4m", Y4m(720, 1026, 1));
        WriteFile(d + "large.y4m", Y4m(352, 288, 6));
        const std::string frames = good.substr(good.find('\n') + 1);
        WriteFile(d + "no-size.y4m", "YUV4MPEG2 W64 F25:1 C420jpeg\n" + frames);
        WriteFile(d + "zero-height.y4m", "YUV4MPEG2 W64 H0 F25:1 C420jpeg\n" + frames);
        WriteFile(d + "huge.y4m", "YUV4MPEG2 W99999 H99999 F25:1 C420jpeg\n" + frames);
        WriteFile(d + "odd-colour.y4m", "YUV4MPEG2 W64 H48 F25:1 C421\n" + frames);
        WriteFile(d + "wordy.y4m", "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg X" +
                                       std::string(80, 'x') + "\n" + frames);
        WriteFile(d + "cut-header.y4m", "YUV4MPEG2 W64 H48");
        mkdir((d + "locked").c_str(), 0500);
        WriteFile(d + "long.y4m", Y4m(160, 120, 60));  // far more than a pipe holds
        mkdir((d + "directory.y4m").c_str(), 0755);
    }

    // The inputs only ffmpeg makes, made where a case needs them (each case runs in a process
    // of its own under ctest).
    static void MakeWithFfmpeg(const std::string& commandLine) {
        const std::string lavfi = "ffmpeg -nostdin -loglevel error -y -f lavfi -i ";
        const struct {
            const char* file;
            std::string arguments;
        } made[] = {
            {"audio-only.wav", "sine=duration=1 audio-only.wav"},
            {"rgb.mkv", "testsrc=size=64x48:rate=25 -frames:v 3 -pix_fmt rgb24 -c:v ffv1 rgb.mkv"},
            {"16bit.mkv",
             "testsrc=size=64x48:rate=25 -frames:v 3 -pix_fmt yuv420p16le -c:v ffv1 16bit.mkv"},
        };
        for (const auto& m : made) {
            if (commandLine.find(m.file) == std::string::npos) continue;
            ASSERT_EQ(std::system(("cd '" + directory_ + "' && " + lavfi + m.arguments).c_str()),
                      0);
        }
    }

    static void TearDownTestSuite() { testing::RemoveTestDirectory(directory_); }

    static void Check(const Case& c);
    static std::string directory_;
};

std::string BadInputTest::directory_;

void BadInputTest::Check(const Case& c) {
    SCOPED_TRACE(c.name);
    MakeWithFfmpeg(c.commandLine);
    std::system(("cd '" + directory_ + "' && rm -f out.y4m out.mkv").c_str());
    const Outcome outcome = RunShell(directory_, c.commandLine);
    EXPECT_EQ(outcome.status, c.status);
    if (c.cause == nullptr) {
        EXPECT_EQ(outcome.stderrText, "");
    } else {
        const std::string& text = outcome.stderrText;
        EXPECT_EQ(text.rfind("venthra: ", 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "exactly one line: " << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
    const std::string y4m = ReadFile(directory_ + "/out.y4m");
    struct stat y4mFile {};
    const bool haveY4m = stat((directory_ + "/out.y4m").c_str(), &y4mFile) == 0;
    struct stat mkv {};
    const bool haveMkv = stat((directory_ + "/out.mkv").c_str(), &mkv) == 0;
    const bool wantMkv = std::string(c.commandLine).find("out.mkv") != std::string::npos;
    if (c.absent != nullptr) {
        struct stat other {};
        EXPECT_NE(stat((directory_ + "/" + c.absent).c_str(), &other), 0) << c.absent;
    }
    if (c.output == Expect::nothing) {
        // Nothing, or at most a stream cut short by the failure; never a whole clip.
        EXPECT_NE(CountY4mFrames(y4m), kGoodFrames);
        EXPECT_FALSE(haveMkv);
    } else if (wantMkv && !haveMkv) {
        ADD_FAILURE() << "no out.mkv";
    } else if (wantMkv) {
        const std::string probe =
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames -of csv=p=0 '" +
            directory_ + "/out.mkv' > '" + directory_ + "/frames.txt'";
        EXPECT_EQ(std::system(probe.c_str()), 0);
        EXPECT_EQ(std::atoi(ReadFile(directory_ + "/frames.txt").c_str()), c.frames);
    } else if (!haveY4m) {
        ADD_FAILURE() << "no out.y4m";
    } else {
        EXPECT_EQ(CountY4mFrames(y4m), c.frames);
    }
    // Nothing half-written is left behind under a temporary name either.
    EXPECT_NE(std::system(("ls -aR '" + directory_ + "' | grep -q partial").c_str()), 0)
        << "a temporary file was left behind";
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Each case is a test of its own, so that they run side by side.
const Case kCases[] = {
    {"empty file", "$V empty.y4m -o out.y4m", 1, "empty.y4m", Expect::nothing, 0},
    {"truncated header", "$V truncated-header.y4m -o out.y4m", 1, "truncated-header.y4m",
     Expect::nothing, 0},
    {"garbage", "$V garbage.y4m -o out.y4m", 1, "garbage.y4m", Expect::nothing, 0},
    {"garbage on a pipe", "$V - -o out.y4m < garbage.y4m", 1, "stdin", Expect::nothing, 0},
    {"a text file", "$V notes.mkv -o out.y4m", 1, "notes.mkv", Expect::nothing, 0},
    {"audio only", "$V audio-only.wav -o out.y4m", 1, "no video", Expect::nothing, 0},
    {"zero frames", "$V zero-frames.y4m -o out.y4m", 1, "no video frames", Expect::nothing, 0},
    {"one frame", "$V one-frame.y4m -o out.y4m", 0, nullptr, Expect::frames, 1},
    {"odd size 33x17", "$V odd-size.y4m -o out.y4m", 0, nullptr, Expect::frames, 3},
    {"1920x1080", "$V hd.y4m -o out.y4m", 1, "1920x1080", Expect::nothing, 0},
    {"RGB", "$V rgb.mkv -o out.mkv", 1, "not supported", Expect::nothing, 0},
    {"16 bits", "$V 16bit.mkv -o out.mkv", 1, "not supported", Expect::nothing, 0},
    {"output is a directory", "$V good.y4m -o directory.y4m", 1, "directory.y4m", Expect::nothing,
     0},
    {"output below a file", "$V good.y4m -o good.y4m/out.y4m", 1, "good.y4m/out.y4m",
     Expect::nothing, 0},
    {"full disk", "$V good.y4m -o - > /dev/full", 1, "No space left", Expect::nothing, 0},
    {"closed pipe", "$V long.y4m -o - | head -c 1000 > /dev/null", 1, "pipe", Expect::nothing, 0},
    {"option out of range", "$V --dot-threshold 11 good.y4m -o out.y4m", 2, "0 to 10",
     Expect::nothing, 0},
    {"region past the frame", "$V --range-right 64 good.y4m -o out.y4m", 2, "0 to 63",
     Expect::nothing, 0},
    {"inverted region", "$V --range-top 30 --range-bottom 10 good.y4m -o out.y4m", 2,
     "--range-top 10 --range-bottom 30", Expect::nothing, 0},
    {"region one column wide", "$V --range-left 8 --range-right 8 good.y4m -o out.y4m", 2,
     "one column wide", Expect::nothing, 0},
    {"window without key frames", "$V --keyframe-window 3 good.y4m -o out.y4m", 2,
     "add --keyframes", Expect::nothing, 0},
    {"unknown option", "$V --dots good.y4m -o out.y4m", 2, "--dots", Expect::nothing, 0},
    {"missing file", "$V missing.mkv -o out.mkv", 1, "missing.mkv", Expect::nothing, 0},
    {"1024 wide", "$V wide.y4m -o out.mkv", 1, "1024x480", Expect::nothing, 0},
    {"1026 high", "$V tall.y4m -o out.mkv", 1, "720x1026", Expect::nothing, 0},
    {"unknown container", "$V good.y4m -o out.unknownext", 1, "out.unknownext", Expect::nothing, 0,
     "out.unknownext"},
    {"missing directory", "$V good.y4m -o nowhere/out.mkv", 1, "nowhere/out.mkv", Expect::nothing,
     0},
    {"unknown codec", "$V --codec nosuchcodec good.y4m -o out.mkv", 2, "nosuchcodec",
     Expect::nothing, 0},
    {"unknown codec option", "$V --codec-opt nosuch=1 good.y4m -o out.mkv", 1, "nosuch",
     Expect::nothing, 0},
    // A disk that fills up, as a file size limit: the temporary file goes, nothing is renamed.
    {"file size limit", "ulimit -f 200; $V large.y4m -o out.y4m", 1, "too large", Expect::nothing,
     0},
    // Y4M on stdin: the header is read before anything else, and what is wrong is named.
    {"stdin empty", "$V - -o out.y4m < empty.y4m", 1, "stdin is empty", Expect::nothing, 0},
    {"stdin not Y4M", "$V - -o out.y4m < notes.mkv", 1, "not a Y4M stream", Expect::nothing, 0},
    {"stdin without a size", "$V - -o out.y4m < no-size.y4m", 1, "no valid frame size",
     Expect::nothing, 0},
    {"stdin with no rows", "$V - -o out.y4m < zero-height.y4m", 1, "H0", Expect::nothing, 0},
    {"stdin impossible size", "$V - -o out.y4m < huge.y4m", 1, "99999x99999", Expect::nothing, 0},
    {"stdin unknown colour", "$V - -o out.y4m < odd-colour.y4m", 1, "colour tag C421",
     Expect::nothing, 0},
    {"stdin header too long", "$V - -o out.y4m < wordy.y4m", 1, "longer than 96 bytes",
     Expect::nothing, 0},
    {"stdin header cut", "$V - -o out.y4m < cut-header.y4m", 1, "cut short", Expect::nothing, 0},
    // The same words for a Y4M file the demuxer refuses.
    {"Y4M file without a size", "$V no-size.y4m -o out.y4m", 1,
     "header of no-size.y4m has no valid frame size", Expect::nothing, 0},
    {"Y4M file, unknown colour", "$V odd-colour.y4m -o out.y4m", 1, "colour tag C421",
     Expect::nothing, 0},
    {"Y4M file, long header", "$V wordy.y4m -o out.y4m", 1, "longer than 96 bytes", Expect::nothing,
     0},
};

class EachBadInput : public BadInputTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EachBadInput, EndsWithOneLineNamingTheCause) {
    Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, EachBadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != 0; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// Root may write anywhere; the permission case only means something for other users.
TEST_F(BadInputTest, ALockedDirectoryEndsWithOneLineNamingIt) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    Check({"locked directory", "$V good.y4m -o locked/out.mkv", 1, "locked/out.mkv",
           Expect::nothing, 0, "locked/out.mkv"});
}

// Input good up to frame 4 and cut inside it: the failure is reported, and frames 0 to 3 are
// not lost on a pipe. (A file output keeps them beside it under a name of its own; see
// output_safety_test.cpp.)
TEST_F(BadInputTest, TruncatedInputKeepsTheWholeFramesBeforeTheCut) {
    const Case cases[] = {
        {"pipe", "$V - -o - < truncated-last-frame.y4m > out.y4m", 1, "frame 4", Expect::frames, 4},
    };
    for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace venthra
