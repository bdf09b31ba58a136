// Runs the built program on small clips made with ffmpeg: determinism across thread counts,
// bit-exact round trips, range display's chroma, the preview, and every refusal path.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kProgram = VENTHRA_PROGRAM;

struct Result {
    int status = -1;
    std::string errors;  // stderr
};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class ProgramTest : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/venthra-program-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    static void TearDownTestSuite() { Shell("rm -rf '" + dir + "'"); }

    static std::string Path(const std::string& name) { return dir + "/" + name; }

    // Runs a bash command line in the test directory; stderr is captured.
    static Result Shell(const std::string& command) {
        const std::string errors = dir + "/stderr.txt";
        const std::string line = "cd '" + dir + "' && { " + command + " ; } 2>'" + errors + "'";
        const int raw = std::system(("bash -o pipefail -c \"" + Escape(line) + "\"").c_str());
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.errors = ReadFile(errors);
        return result;
    }

    static std::string Escape(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
            out += c;
        }
        return out;
    }

    static Result Venthra(const std::string& arguments, const std::string& before = "") {
        return Shell(before + "'" + kProgram + "' --quiet " + arguments);
    }

    // A moving test picture with fine detail, so the filter has something to change.
    static void MakeClip(const std::string& name, const std::string& size, int frames,
                         const std::string& pixelFormat, const std::string& extra = "") {
        const Result r = Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                               ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt " +
                               pixelFormat + " -strict -1 " + extra + " " + name);
        ASSERT_EQ(r.status, 0) << r.errors;
    }

    // Decoded frames (and audio) with their timestamps, one hash per frame.
    static std::string FrameHashes(const std::string& name, const std::string& extra = "") {
        const std::string hashes = name + ".framemd5";
        const Result r =
            Shell("ffmpeg -v error -y -i " + name + " -map 0 " + extra + " -f framemd5 " + hashes);
        EXPECT_EQ(r.status, 0) << r.errors;
        std::string text = ReadFile(Path(hashes));
        // Drop the comment header, which names the file.
        std::string body;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            if (!line.empty() && line[0] != '#') body += line + "\n";
            start = end + 1;
        }
        return body;
    }

    static void ExpectOneLineFailure(const Result& r, int status) {
        EXPECT_EQ(r.status, status) << r.errors;
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.rfind("venthra: ", 0), 0u) << r.errors;
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors;
    }
};

std::string ProgramTest::dir;

constexpr const char* kAllPassesOff = "--no-horizontal --no-vertical --no-temporal";

TEST_F(ProgramTest, OutputIsByteIdenticalForAnyThreadCount) {
    // Width and height off the padding grid, every pass on.
    MakeClip("threads.y4m", "100x58", 12, "yuv420p");
    for (const char* output : {"one.y4m", "one.mkv"}) {
        const std::string ext = std::string(output).substr(3);
        ASSERT_EQ(Venthra("--temporal --threads 1 threads.y4m -o one" + ext).status, 0);
        const Result r = Venthra("--temporal --threads 8 threads.y4m -o eight" + ext);
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string one = ReadFile(Path("one" + ext));
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == ReadFile(Path("eight" + ext))) << ext;
    }
}

TEST_F(ProgramTest, EveryPassOffGivesTheInputBackBitForBit) {
    struct Case {
        const char* name;
        const char* pixelFormat;
        const char* extra;
    };
    const Case cases[] = {
        {"v420.y4m", "yuv420p", ""},
        {"v422p10.mkv", "yuv422p10le", "-c:v ffv1"},
        {"v444p12.mkv", "yuv444p12le", "-c:v ffv1 -color_range pc"},
        {"gray.y4m", "gray", ""},
        {"gray10.mkv", "gray10le", "-c:v ffv1"},
        {"yuvj.y4m", "yuvj420p", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeClip(c.name, "72x40", 4, c.pixelFormat, c.extra);
        const std::string out = std::string("off-") + c.name;
        const Result r = Venthra(std::string(kAllPassesOff) + " " + c.name + " -o " + out);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(FrameHashes(c.name), FrameHashes(out));
    }
}

TEST_F(ProgramTest, AudioAndTimestampsSurviveARoundTrip) {
    const Result made = Shell(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 0.4 -pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le "
        "-shortest av.mkv");
    ASSERT_EQ(made.status, 0) << made.errors;
    const Result r = Venthra(std::string(kAllPassesOff) + " av.mkv -o av-out.mkv");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string before = FrameHashes("av.mkv");
    EXPECT_NE(before.find("1,"), std::string::npos) << "the clip has an audio stream";
    EXPECT_EQ(before, FrameHashes("av-out.mkv"));
}

TEST_F(ProgramTest, PipesCarryY4mBothWays) {
    MakeClip("pipe.y4m", "64x48", 5, "yuv420p");
    const Result r = Venthra(std::string(kAllPassesOff) + " - -o - < pipe.y4m > piped.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(ReadFile(Path("pipe.y4m")) == ReadFile(Path("piped.y4m")));
}

TEST_F(ProgramTest, PackedYuvIsUnpackedLosslessly) {
    MakeClip("packed.avi", "64x48", 3, "yuyv422", "-c:v rawvideo");
    const Result r = Venthra(std::string(kAllPassesOff) + " packed.avi -o unpacked.mkv");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string planar = "-pix_fmt yuv422p";
    EXPECT_EQ(FrameHashes("packed.avi", planar), FrameHashes("unpacked.mkv", planar));
}

// The scalar kernels run in x87 extended precision, the SSE ones in single precision: a few
// luma samples may come out differently (where a comparison in the passes sits on its
// threshold), chroma never.
TEST_F(ProgramTest, ScalarAndSseKernelsDifferOnlyInAFewLumaSamples) {
    const int width = 176, height = 144, frames = 8;
    MakeClip("kernels.y4m", "176x144", frames, "yuv420p");
    if (Venthra("--kernels sse --preview 0:probe.png kernels.y4m").status != 0) {
        GTEST_SKIP() << "this processor does not run SSE";
    }
    ASSERT_EQ(Venthra("--kernels scalar kernels.y4m -o scalar.y4m").status, 0);
    ASSERT_EQ(Venthra("--kernels sse kernels.y4m -o sse.y4m").status, 0);
    const std::string input = ReadFile(Path("kernels.y4m"));
    const std::string scalar = ReadFile(Path("scalar.y4m"));
    const std::string sse = ReadFile(Path("sse.y4m"));
    ASSERT_EQ(scalar.size(), sse.size());
    ASSERT_EQ(scalar.size(), input.size());
    const size_t lumaSize = static_cast<size_t>(width) * height;
    const size_t frameSize = lumaSize * 3 / 2;
    size_t start = scalar.find("FRAME\n");
    size_t differing = 0, changed = 0;
    for (int f = 0; f < frames; ++f) {
        start += 6;
        for (size_t i = 0; i < frameSize; ++i) {
            if (i >= lumaSize) {
                ASSERT_EQ(scalar[start + i], sse[start + i]) << "chroma of frame " << f;
                continue;
            }
            differing += scalar[start + i] != sse[start + i];
            changed += scalar[start + i] != input[start + i];
        }
        start += frameSize;
    }
    EXPECT_GT(changed, 0u) << "the clip should give the filter something to do";
    EXPECT_LT(differing, lumaSize * frames / 100) << differing << " samples differ";
}

// The key-frame gate asks the host's frame status: with a window of 2 and a mark on frame 3,
// frames 3 and 4 are filtered and every other frame comes back as it was.
TEST_F(ProgramTest, KeyFrameMarksGateWhichFramesAreFiltered) {
    const int width = 176, height = 144, frames = 7;
    MakeClip("gate.y4m", "176x144", frames, "yuv420p");
    const Result r = Venthra("--keyframe-window 2 --keyframes 3 gate.y4m -o gated.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string input = ReadFile(Path("gate.y4m"));
    const std::string output = ReadFile(Path("gated.y4m"));
    ASSERT_EQ(input.size(), output.size());
    const size_t frameSize = static_cast<size_t>(width) * height * 3 / 2;
    size_t start = input.find("FRAME\n");
    for (int f = 0; f < frames; ++f) {
        start += 6;
        const bool same = input.compare(start, frameSize, output, start, frameSize) == 0;
        if (f == 3) {
            EXPECT_FALSE(same) << "frame 3 carries the mark and should be filtered";
        } else if (f != 4) {
            EXPECT_TRUE(same) << "frame " << f << " is outside the window";
        }
        start += frameSize;
    }
}

// A one-frame clip has no neighbours: the frame is compared with itself and left as it is.
TEST_F(ProgramTest, OneFrameClipComesBackUnchanged) {
    MakeClip("single.y4m", "80x60", 1, "yuv420p");
    const Result r = Venthra("--temporal single.y4m -o single-out.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(ReadFile(Path("single.y4m")) == ReadFile(Path("single-out.y4m")));
}

// Range display: the luma of the region is mirrored by the entry; the host mirrors each
// chroma sample whose top-left luma position is in the region and leaves the rest alone.
TEST_F(ProgramTest, RangeDisplayMirrorsChromaInsideTheRegionOnly) {
    const int width = 64, height = 48;
    MakeClip("range.y4m", "64x48", 1, "yuv420p");
    const Result r = Venthra(
        "--show-range --range-top 9 --range-bottom 30 --range-left 17 --range-right 40 "
        "range.y4m -o range-out.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string in = ReadFile(Path("range.y4m"));
    const std::string out = ReadFile(Path("range-out.y4m"));
    const size_t inStart = in.find("FRAME\n") + 6;
    const size_t outStart = out.find("FRAME\n") + 6;
    ASSERT_EQ(in.size() - inStart, out.size() - outStart);
    auto inByte = [&](size_t i) { return static_cast<uint8_t>(in[inStart + i]); };
    auto outByte = [&](size_t i) { return static_cast<uint8_t>(out[outStart + i]); };
    const size_t lumaSize = width * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const bool inside = y >= 9 && y <= 30 && x >= 17 && x <= 40;
            if (!inside) {
                ASSERT_EQ(outByte(i), inByte(i)) << x << "," << y;
            }
        }
    }
    int mirrored = 0;
    for (int plane = 0; plane < 2; ++plane) {
        const size_t base = lumaSize + plane * (width / 2) * (height / 2);
        for (int cy = 0; cy < height / 2; ++cy) {
            for (int cx = 0; cx < width / 2; ++cx) {
                const size_t i = base + static_cast<size_t>(cy) * (width / 2) + cx;
                const bool inside = 2 * cy >= 9 && 2 * cy <= 30 && 2 * cx >= 17 && 2 * cx <= 40;
                const int expected = inside ? std::min(255, 256 - inByte(i)) : inByte(i);
                ASSERT_EQ(outByte(i), expected) << plane << ": " << cx << "," << cy;
                mirrored += inside;
            }
        }
    }
    EXPECT_EQ(mirrored, 2 * 11 * 12);  // rows 10..30 step 2, columns 18..40 step 2
}

TEST_F(ProgramTest, PreviewWritesThreePanels) {
    MakeClip("preview.y4m", "64x48", 6, "yuv420p");
    Result r = Venthra("--preview 2:panel.png preview.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string png = ReadFile(Path("panel.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const Result size = Shell(
        "ffprobe -v error -show_entries stream=width,height -of csv=p=0 "
        "panel.png > size.txt");
    ASSERT_EQ(size.status, 0);
    EXPECT_EQ(ReadFile(Path("size.txt")), "192,48\n");

    ExpectOneLineFailure(Venthra("--preview 6:late.png preview.y4m"), 1);
    EXPECT_FALSE(Exists(Path("late.png")));
}

TEST_F(ProgramTest, BadInputsEndWithOneLineAndAFailureStatus) {
    MakeClip("good.y4m", "64x48", 3, "yuv420p");
    MakeClip("big.y4m", "1024x480", 1, "yuv420p");
    MakeClip("tall.y4m", "720x482", 1, "yuv420p");
    MakeClip("rgb.mkv", "64x48", 2, "rgb24", "-c:v ffv1");
    MakeClip("deep.mkv", "64x48", 2, "yuv420p16le", "-c:v ffv1");
    ASSERT_EQ(Shell("head -c 3000 /dev/urandom > garbage.mkv").status, 0);
    ASSERT_EQ(Shell("mkdir -p locked && chmod 500 locked").status, 0);

    struct Case {
        const char* what;
        std::string arguments;
        int status;
        const char* unwrittenOutput;  // must not exist afterwards
    };
    const std::vector<Case> cases = {
        {"missing file", "missing.mkv -o a.mkv", 1, "a.mkv"},
        {"garbage", "garbage.mkv -o b.mkv", 1, "b.mkv"},
        {"too wide", "big.y4m -o c.mkv", 1, "c.mkv"},
        {"too high", "tall.y4m -o c2.mkv", 1, "c2.mkv"},
        {"RGB", "rgb.mkv -o d.mkv", 1, "d.mkv"},
        {"16 bits", "deep.mkv -o e.mkv", 1, "e.mkv"},
        // A truncated input keeps its whole frames: see TruncatedInputKeepsTheWholeFrames...
        {"out of range", "--dot-threshold 11 good.y4m -o h.mkv", 2, "h.mkv"},
        {"unknown option", "--dots good.y4m -o h2.mkv", 2, "h2.mkv"},
        {"unknown container", "good.y4m -o i.unknownext", 1, "i.unknownext"},
        {"missing directory", "good.y4m -o nowhere/j.mkv", 1, "nowhere/j.mkv"},
        {"unknown codec", "--codec nosuchcodec good.y4m -o k.mkv", 1, "k.mkv"},
        {"unknown codec option", "--codec-opt nosuch=1 good.y4m -o l.mkv", 1, "l.mkv"},
        {"closed pipe", "good.y4m -o - | head -c 10 > /dev/null", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Venthra(c.arguments);
        ExpectOneLineFailure(r, c.status);
        if (c.unwrittenOutput) {
            EXPECT_FALSE(Exists(Path(c.unwrittenOutput)));
        }
    }
    // A disk that fills up, as a file size limit: the temporary file goes, nothing is renamed.
    MakeClip("large.y4m", "352x288", 6, "yuv420p");
    const Result full = Venthra("large.y4m -o full.y4m", "ulimit -f 200; ");
    ExpectOneLineFailure(full, 1);
    EXPECT_FALSE(Exists(Path("full.y4m")));
    // Root may write anywhere; the permission case only means something for other users.
    if (geteuid() != 0) {
        ExpectOneLineFailure(Venthra("good.y4m -o locked/m.mkv"), 1);
    }
    // Nothing half-written is left behind under a temporary name either.
    const Result leftovers = Shell("ls -a | grep -q partial");
    EXPECT_NE(leftovers.status, 0) << "a temporary file was left behind";
}

}  // namespace
