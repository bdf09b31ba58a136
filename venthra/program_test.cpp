// Runs the built program on small clips made with ffmpeg: determinism across thread counts,
// bit-exact round trips, range display's chroma, the preview, and every refusal path. The clips
// are declared beside the cases that read them and made all in one ffmpeg run, once per test
// run; outputs are decoded in the test's own process, and runs that do not test threading take
// two threads: ctest runs many of these side by side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "testing/program_harness.h"
#include "venthra/decoded_video.h"

namespace {

using venthra::testing::Clip;
using venthra::testing::DeclareClips;
using venthra::testing::DecodedVideo;
using venthra::testing::DecodeVideo;
using venthra::testing::Exists;
using venthra::testing::Picture;
using venthra::testing::ReadFile;
using Result = venthra::testing::ScriptRun;

class ProgramTest : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite() {
        dir = venthra::testing::MakeTestDirectory("venthra-program-test");
        ASSERT_NE(dir, "");
        const Result made = venthra::testing::MakeSharedInputs(dir);
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    static void TearDownTestSuite() { venthra::testing::RemoveTestDirectory(dir); }

    static std::string Path(const std::string& name) { return dir + "/" + name; }

    // Runs a bash command line in the test directory, the status a pipe's first failure.
    static Result Shell(const std::string& command) {
        return venthra::testing::RunScript(dir, "set -o pipefail\n" + command);
    }

    // Two threads unless the arguments ask for another count (the last --threads wins).
    static Result Venthra(const std::string& arguments, const std::string& before = "") {
        return Shell(before + "$V --quiet --threads 2 " + arguments);
    }

    static DecodedVideo Decoded(const std::string& name) {
        DecodedVideo video = DecodeVideo(Path(name));
        EXPECT_EQ(video.error, "") << name;
        return video;
    }

    // One line per frame: its time and a digest of one plane (of every plane for -1), or of the
    // rectangle of the luma at x, y.
    static std::string PlaneDigests(const std::string& name, int plane) {
        return Decoded(name).Digests(plane, true);
    }
    static std::string LumaDigests(const std::string& name, int x, int y, int width, int height) {
        DecodedVideo video = Decoded(name);
        for (venthra::testing::DecodedFrame& frame : video.frames) {
            const std::string luma = frame.planes.at(0);
            const size_t bytesPerSample =
                luma.size() / (static_cast<size_t>(video.width) * video.height);
            std::string cut;
            for (int row = y; row < y + height; ++row) {
                cut += luma.substr((static_cast<size_t>(row) * video.width + x) * bytesPerSample,
                                   static_cast<size_t>(width) * bytesPerSample);
            }
            frame.planes = {cut};
        }
        return video.Digests(0, true);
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

// Width and height off the padding grid, every pass on. Clips of one to three frames are all
// edges (a frame with no previous or no next one); the long clip reuses every slot of the
// window at eight threads (2 x 8 + 3 frames) and at one. One thread writing Y4M makes the
// output frames on the writer rather than the worker, so what the host does around the filter
// (range display's chroma, frames the key-frame gate leaves alone) is compared too. One test
// per clip length, so that they run side by side.
class ThreadCounts : public ProgramTest, public ::testing::WithParamInterface<int> {};

const int kThreadClipFrames[] = {1, 2, 3, 12, 45};
const bool kThreadClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const int frames : kThreadClipFrames) {
        clips.push_back(
            Picture("threads-" + std::to_string(frames) + ".y4m", "100x58", frames, "yuv420p"));
    }
    return clips;
}());

TEST_P(ThreadCounts, GiveByteIdenticalOutput) {
    const char* const settings[] = {
        "--temporal",
        "--show-range --range-top 9 --range-bottom 30 --range-left 17 --range-right 40",
        "--temporal --keyframe-window 1 --keyframes 2,30",
        "--adaptive --no-vertical --range-top 9 --range-bottom 50 --range-left 17 --range-right 90",
    };
    {
        const int frames = GetParam();
        const std::string clip = "threads-" + std::to_string(frames) + ".y4m";
        for (const char* setting : settings) {
            for (const char* ext : {".y4m", ".mkv"}) {
                const std::string common = std::string(setting) + " -y " + clip;
                ASSERT_EQ(Venthra(common + " --threads 1 -o one" + ext).status, 0);
                const Result r = Venthra(common + " --threads 8 -o eight" + ext);
                ASSERT_EQ(r.status, 0) << r.errors;
                const std::string one = ReadFile(Path(std::string("one") + ext));
                ASSERT_FALSE(one.empty());
                EXPECT_TRUE(one == ReadFile(Path(std::string("eight") + ext)))
                    << frames << " frames, " << setting << ", " << ext;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ThreadCounts, ::testing::ValuesIn(kThreadClipFrames));

// With one thread the FFV1 frames go through one encoder in frame order; with more, each
// worker encodes the frames it filtered with an encoder of its own and they are muxed in
// order. Both must give the same file, for each FFV1 layout the frame size leads to.
const char* const kFfv1LayoutSizes[] = {"100x58", "35x17", "1x8"};  // 4 slices, 1, version 1
const bool kFfv1LayoutClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const char* size : kFfv1LayoutSizes) {
        clips.push_back(
            {std::string("ffv1-") + size + ".nut", size, 20, "yuv420p", "-c:v rawvideo", true});
    }
    return clips;
}());

TEST_F(ProgramTest, Ffv1EncodedOnTheWorkersIsTheOneEncodersFile) {
    for (const char* size : kFfv1LayoutSizes) {
        SCOPED_TRACE(size);
        const std::string in = std::string("ffv1-") + size + ".nut";
        std::string first;
        for (const char* threads : {"1", "3", "8"}) {
            const std::string out = std::string("ffv1-") + size + "-" + threads + ".mkv";
            const Result r = Venthra(std::string("--threads ") + threads + " " + in + " -o " + out);
            ASSERT_EQ(r.status, 0) << r.errors;
            const std::string bytes = ReadFile(Path(out));
            ASSERT_FALSE(bytes.empty());
            if (first.empty()) first = bytes;
            EXPECT_TRUE(bytes == first) << "--threads " << threads;
        }
        // Every frame stands alone: a damaged frame costs itself only.
        const std::vector<bool> keys =
            venthra::testing::VideoPacketKeyFlags(Path(std::string("ffv1-") + size + "-8.mkv"));
        EXPECT_EQ(keys, std::vector<bool>(20, true));
    }
}

struct PassesOffCase {
    const char* name;
    const char* pixelFormat;
    const char* extra;
};
const PassesOffCase kPassesOffCases[] = {
    {"v420.y4m", "yuv420p", ""},
    {"v422p10.mkv", "yuv422p10le", "-c:v ffv1"},
    {"v444p12.mkv", "yuv444p12le", "-c:v ffv1 -color_range pc"},
    {"gray.y4m", "gray", ""},
    {"gray10.mkv", "gray10le", "-c:v ffv1"},
    {"yuvj.y4m", "yuvj420p", ""},
};
const bool kPassesOffClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const PassesOffCase& c : kPassesOffCases) {
        clips.push_back({c.name, "72x40", 4, c.pixelFormat, c.extra});
    }
    return clips;
}());

TEST_F(ProgramTest, EveryPassOffGivesTheInputBackBitForBit) {
    for (const PassesOffCase& c : kPassesOffCases) {
        SCOPED_TRACE(c.name);
        const std::string out = std::string("off-") + c.name;
        const Result r = Venthra(std::string(kAllPassesOff) + " " + c.name + " -o " + out);
        ASSERT_EQ(r.status, 0) << r.errors;
        const DecodedVideo in = Decoded(c.name), back = Decoded(out);
        EXPECT_EQ(in.Digests(-1, true), back.Digests(-1, true));
    }
}

// Y4M is written whole at every width: rows of exactly the plane's width, two bytes a sample
// above 8 bits, also where the chroma width is rounded up. Through a file and through stdout.
// One test per format, so that they run side by side.
class Y4mWhole : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

const char* const kY4mWholeFormats[] = {"yuv420p",     "yuv422p",     "yuv444p",     "yuv411p",
                                        "yuv420p10le", "yuv422p10le", "yuv444p10le", "gray10le"};
const char* const kY4mWholeSizes[] = {"1x1", "35x17", "333x201"};
const bool kY4mWholeClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const std::string format : kY4mWholeFormats) {
        for (const char* size : kY4mWholeSizes) {
            clips.push_back(
                {"whole-" + format + "-" + size + ".nut", size, 2, format, "-c:v rawvideo", true});
        }
    }
    return clips;
}());

TEST_P(Y4mWhole, HoldsEverySizeAndDepth) {
    const std::string format = GetParam();
    for (const char* size : kY4mWholeSizes) {
        SCOPED_TRACE(format + " " + size);
        const std::string in = "whole-" + format + "-" + size + ".nut";
        const Result file = Venthra(std::string(kAllPassesOff) + " -y " + in + " -o whole.y4m");
        ASSERT_EQ(file.status, 0) << file.errors;
        const Result piped =
            Venthra(std::string(kAllPassesOff) + " " + in + " -o - > whole-piped.y4m");
        ASSERT_EQ(piped.status, 0) << piped.errors;
        EXPECT_TRUE(ReadFile(Path("whole.y4m")) == ReadFile(Path("whole-piped.y4m")));
        // Read back by FFmpeg's demuxer, sample for sample.
        const DecodedVideo original = Decoded(in), back = Decoded("whole.y4m");
        ASSERT_FALSE(original.frames.empty());
        EXPECT_TRUE(back.Pictures() == original.Pictures());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Y4mWhole, ::testing::ValuesIn(kY4mWholeFormats),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Where FFmpeg's own muxer writes a stream right, venthra's Y4M is byte for byte the same:
// header tags for depth, sampling, field order, chroma siting, range, aspect and rate.
struct Y4mTagsCase {
    const char* name;
    const char* pixelFormat;
    const char* tags;
};
const Y4mTagsCase kY4mTagsCases[] = {
    {"plain", "yuv420p", ""},
    {"ntsc", "yuv420p", "-r 30000/1001 -field_order bb -chroma_sample_location left"},
    {"tff", "yuv422p", "-field_order tt -aspect 16:9"},
    {"paldv", "yuv420p", "-chroma_sample_location topleft -color_range pc"},
    {"unknown-aspect", "yuv444p", "-vf setsar=0 -color_range unknown"},
    {"dv411", "yuv411p", ""},
    {"p10", "yuv420p10le", ""},
    {"p12-422", "yuv422p12le", "-color_range pc"},
    {"mono", "gray", ""},
    {"mono10", "gray10le", ""},
};
const bool kY4mTagsClips = DeclareClips([] {
    std::vector<Clip> clips{{"tags-440.mkv", "64x48", 1, "yuv440p", "-c:v ffv1"}};
    for (const Y4mTagsCase& c : kY4mTagsCases) {
        clips.push_back({std::string("tags-") + c.name + ".mkv", "64x48", 3, c.pixelFormat,
                         std::string("-c:v ffv1 ") + c.tags});
    }
    return clips;
}());

TEST_F(ProgramTest, Y4mIsByteIdenticalToFfmpegsWhereThatIsRight) {
    std::string inputs, outputs;  // FFmpeg's own Y4M of every clip, from one run
    for (size_t i = 0; i < std::size(kY4mTagsCases); ++i) {
        const std::string name = kY4mTagsCases[i].name;
        inputs += " -i tags-" + name + ".mkv";
        outputs +=
            " -map " + std::to_string(i) + " -strict -1 -f yuv4mpegpipe theirs-" + name + ".y4m";
    }
    const Result theirs = Shell("ffmpeg -nostdin -v error -y" + inputs + outputs);
    ASSERT_EQ(theirs.status, 0) << theirs.errors;
    for (const Y4mTagsCase& c : kY4mTagsCases) {
        SCOPED_TRACE(c.name);
        const std::string in = std::string("tags-") + c.name + ".mkv";
        const std::string ours = std::string("tags-") + c.name + ".y4m";
        const Result r = Venthra(std::string(kAllPassesOff) + " " + in + " -o " + ours);
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string bytes = ReadFile(Path(ours));
        const std::string expected = ReadFile(Path(std::string("theirs-") + c.name + ".y4m"));
        const auto header = [](const std::string& y4m) { return y4m.substr(0, y4m.find('\n')); };
        EXPECT_EQ(header(bytes), header(expected));
        EXPECT_TRUE(bytes == expected);
    }
    // Samplings Y4M has no tag for are refused before any file is made.
    const Result refused = Venthra("tags-440.mkv -o tags-440.y4m");
    ExpectOneLineFailure(refused, 1);
    EXPECT_NE(refused.errors.find("Y4M cannot hold yuv440p"), std::string::npos) << refused.errors;
    EXPECT_FALSE(Exists(Path("tags-440.y4m")));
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

const bool kPipeClip = DeclareClips({Picture("both-ways.y4m", "64x48", 5, "yuv420p")});

TEST_F(ProgramTest, PipesCarryY4mBothWays) {
    const Result r = Venthra(std::string(kAllPassesOff) + " - -o - < both-ways.y4m > piped.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(ReadFile(Path("both-ways.y4m")) == ReadFile(Path("piped.y4m")));
}

const bool kPackedClip =
    DeclareClips({Picture("packed.avi", "64x48", 3, "yuyv422", "-c:v rawvideo")});

TEST_F(ProgramTest, PackedYuvIsUnpackedLosslessly) {
    const Result r = Venthra(std::string(kAllPassesOff) + " packed.avi -o unpacked.mkv");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string planar = "-pix_fmt yuv422p";
    EXPECT_EQ(FrameHashes("packed.avi", planar), FrameHashes("unpacked.mkv", planar));
}

// The scalar kernels run in x87 extended precision, the SSE ones in single precision: a few
// luma samples may come out differently (where a comparison in the passes sits on its
// threshold), chroma never.
const bool kKernelsClip = DeclareClips({Picture("kernels.y4m", "176x144", 8, "yuv420p")});

TEST_F(ProgramTest, ScalarAndSseKernelsDifferOnlyInAFewLumaSamples) {
    const int width = 176, height = 144, frames = 8;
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
const bool kGateClip = DeclareClips({Picture("gate.y4m", "176x144", 7, "yuv420p")});

TEST_F(ProgramTest, KeyFrameMarksGateWhichFramesAreFiltered) {
    const int width = 176, height = 144, frames = 7;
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
const bool kSingleFrameClip = DeclareClips({Picture("single.y4m", "80x60", 1, "yuv420p")});

TEST_F(ProgramTest, OneFrameClipComesBackUnchanged) {
    const Result r = Venthra("--temporal single.y4m -o single-out.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(ReadFile(Path("single.y4m")) == ReadFile(Path("single-out.y4m")));
}

// Range display: the luma of the region is mirrored by the entry; the host mirrors each
// chroma sample whose top-left luma position is in the region and leaves the rest alone.
const bool kRangeClip = DeclareClips({Picture("range.y4m", "64x48", 1, "yuv420p")});

TEST_F(ProgramTest, RangeDisplayMirrorsChromaInsideTheRegionOnly) {
    const int width = 64, height = 48;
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

const bool kPreviewClip = DeclareClips({Picture("preview.y4m", "64x48", 6, "yuv420p")});

TEST_F(ProgramTest, PreviewWritesThreePanels) {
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

    // The adaptive mode adds its decision as a fourth panel.
    r = Venthra("--adaptive --preview 2:decision.png preview.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=width,height -of csv=p=0 "
                    "decision.png > size.txt")
                  .status,
              0);
    EXPECT_EQ(ReadFile(Path("size.txt")), "256,48\n");
}

// A preview is an output like any other: an existing file stays unless -y is given, neither
// the input nor the video output is ever one, every file is checked before any frame is read,
// and an image appears under its name only when complete.
const bool kKeepClip = DeclareClips({Picture("keep.y4m", "64x48", 6, "yuv420p")});

TEST_F(ProgramTest, PreviewsKeepExistingFilesUnlessOverwriteIsGiven) {
    const std::string input = ReadFile(Path("keep.y4m"));
    ASSERT_EQ(Shell("printf mine > mine.png && printf mine > both-4.png && ln -sf keep.y4m "
                    "keep.png")
                  .status,
              0);
    struct Case {
        const char* arguments;
        const char* named;  // what the one line must say
    };
    const Case refused[] = {
        {"--preview 2:mine.png keep.y4m", "-y"},
        // The second file exists: the first is not made either.
        {"--preview 2,4:both.png keep.y4m", "-y"},
        {"--preview 2:mine.png keep.y4m -o made.y4m", "-y"},
        {"--preview 2:keep.png keep.y4m -y", "input"},
        {"--preview 2:made.png keep.y4m -y -o made.png", "output"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.arguments);
        const Result r = Venthra(c.arguments);
        ExpectOneLineFailure(r, 1);
        EXPECT_NE(r.errors.find(c.named), std::string::npos) << r.errors;
        EXPECT_EQ(ReadFile(Path("mine.png")), "mine");
        EXPECT_EQ(ReadFile(Path("both-4.png")), "mine");
        EXPECT_FALSE(Exists(Path("both-2.png")));
        EXPECT_FALSE(Exists(Path("made.y4m")));
        EXPECT_FALSE(Exists(Path("made.png")));
        EXPECT_TRUE(ReadFile(Path("keep.y4m")) == input);
    }

    // With -y, from the preview alone and from a full run.
    Result r = Venthra("--preview 2:mine.png keep.y4m -y");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(ReadFile(Path("mine.png")).substr(1, 3), "PNG");
    r = Venthra("--preview 2,4:both.png keep.y4m -y -o made.y4m");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(ReadFile(Path("both-4.png")).substr(1, 3), "PNG");
    EXPECT_TRUE(ReadFile(Path("both-2.png")) == ReadFile(Path("mine.png")));

    // A run that fails after one image keeps that image whole and leaves no temporary file
    // (from a pipe: a file's length is known before any image is made).
    ExpectOneLineFailure(Venthra("--preview 3,9:late.png - < keep.y4m"), 1);
    EXPECT_EQ(ReadFile(Path("late-3.png")).substr(1, 3), "PNG");
    EXPECT_EQ(Shell("ls -A | grep -q partial").status, 1);
}

TEST_F(ProgramTest, VersionNamesTheProgramAndTheLibraries) {
    const Result r = Venthra("--version > version.txt");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string text = ReadFile(Path("version.txt"));
    EXPECT_EQ(text.rfind("venthra ", 0), 0u) << text;
    for (const char* library : {"libavformat ", "libavcodec ", "libavutil ", "libswscale "}) {
        EXPECT_NE(text.find(library), std::string::npos) << library;
    }
}

// Every planar sampling is filtered in its own format: the luma alone changes, the chroma
// planes come back as they were, and the luma does not depend on the sampling of the chroma.
struct SamplingCase {
    const char* pixelFormat;
    const char* file;    // the clip, in a container that holds the format
    const char* planar;  // the format the output must have
    bool sameLumaAs444;  // 8-bit limited range: the luma must match the 4:4:4 clip's
    const char* size = "176x144";
    const char* encoding = "-c:v ffv1";
};
const SamplingCase kSamplingCases[] = {
    {"yuv444p", "s444.mkv", "yuv444p", true},
    {"yuv411p", "s411.mkv", "yuv411p", true},
    {"yuv410p", "s410.mkv", "yuv410p", true},
    {"yuv440p", "s440.mkv", "yuv440p", true},
    // NTSC DV, the 4:1:1 that archives hold.
    {"yuv411p", "s411.dv", "yuv411p", false, "720x480", "-c:v dvvideo -r 30000/1001"},
    {"yuv420p10le", "s420p10.mkv", "yuv420p10le", false},
    {"yuv422p12le", "s422p12.mkv", "yuv422p12le", false},
    {"yuv440p12le", "s440p12.mkv", "yuv440p12le", false},
    {"gray12le", "sgray12.mkv", "gray12le", false},
};
const bool kSamplingClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const SamplingCase& c : kSamplingCases) {
        clips.push_back({c.file, c.size, 4, c.pixelFormat, c.encoding});
    }
    return clips;
}());

TEST_F(ProgramTest, EveryPlanarSamplingFiltersTheLumaAndKeepsTheFormat) {
    std::string lumaOf444;
    for (const SamplingCase& c : kSamplingCases) {
        SCOPED_TRACE(c.pixelFormat);
        const std::string in = c.file;
        const std::string out = "filtered-" + in + ".mkv";
        const Result r = Venthra(in + " -o " + out);
        ASSERT_EQ(r.status, 0) << r.errors;
        const DecodedVideo before = Decoded(in), after = Decoded(out);
        EXPECT_EQ(after.pixelFormat, c.planar);
        ASSERT_EQ(before.pixelFormat, c.planar) << "the planes below are compared as decoded";
        const std::string luma = after.Digests(0, true);
        EXPECT_NE(before.Digests(0, true), luma) << "the luma should be filtered";
        if (std::string(c.planar).rfind("gray", 0) != 0) {
            for (const int plane : {1, 2}) {
                EXPECT_EQ(before.Digests(plane, true), after.Digests(plane, true)) << plane;
            }
        }
        if (c.sameLumaAs444) {
            if (lumaOf444.empty()) lumaOf444 = luma;
            EXPECT_EQ(luma, lumaOf444);
        }
    }
}

// A transport stream with damaged spots that the decoder conceals: every frame comes out with
// the audio, one line counts the damaged frames, and --strict refuses. A stream cut short is
// still an error.
TEST_F(ProgramTest, DamagedFramesAreFilteredAndCounted) {
    const Result made = Shell(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 4 -c:v mpeg2video -g 12 -b:v 2M -c:a mp2 "
        "whole.ts && cp whole.ts damaged.ts && for at in 100000 200000 300000 400000 500000; do "
        "printf '\\336\\255\\276\\357\\0\\21\\42\\63\\104\\125\\146\\167' | "
        "dd of=damaged.ts bs=1 seek=$at conv=notrunc status=none; done");
    ASSERT_EQ(made.status, 0) << made.errors;
    const Result r = Venthra("damaged.ts -o repaired.mkv");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.errors.find("5 frames were damaged"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << "one line: " << r.errors;
    auto count = [&](const std::string& name, const char* kind) {
        return venthra::testing::DecodedFrameCount(Path(name), kind);
    };
    EXPECT_EQ(count("repaired.mkv", "video"), 100);
    EXPECT_EQ(count("repaired.mkv", "video"), count("damaged.ts", "video"));
    EXPECT_GT(count("repaired.mkv", "audio"), 0);
    EXPECT_EQ(count("repaired.mkv", "audio"), count("damaged.ts", "audio"));

    const Result strict = Venthra("--strict damaged.ts -o strict.mkv");
    ExpectOneLineFailure(strict, 1);
    EXPECT_NE(strict.errors.find("damaged"), std::string::npos) << strict.errors;

    // Cut inside a frame, the stream is not damaged but incomplete: the last frame would be
    // concealed from nothing, so the run fails.
    ASSERT_EQ(Shell("head -c 1000000 whole.ts > cut.ts").status, 0);
    const Result cut = Venthra("cut.ts -o cut.mkv");
    ExpectOneLineFailure(cut, 1);
    EXPECT_NE(cut.errors.find("truncated"), std::string::npos) << cut.errors;
}

// Columns right of 719 are part of the default region in frames wider than 720. The clip is
// mirrored, so that the test picture's detail lies right of column 719.
const bool kWideClip = DeclareClips({Picture("wide.y4m", "1008x32", 3, "yuv420p", "-vf hflip")});

TEST_F(ProgramTest, WideFramesAreFilteredAcrossTheWholeWidth) {
    ASSERT_EQ(Venthra("wide.y4m -o whole.y4m").status, 0);
    ASSERT_EQ(Venthra("--range-right 1007 wide.y4m -o explicit.y4m").status, 0);
    ASSERT_EQ(Venthra("--range-right 719 wide.y4m -o left.y4m").status, 0);
    EXPECT_TRUE(ReadFile(Path("whole.y4m")) == ReadFile(Path("explicit.y4m")));
    EXPECT_FALSE(ReadFile(Path("whole.y4m")) == ReadFile(Path("left.y4m")));
    // The luma right of column 719.
    const auto right = [](const std::string& name) { return LumaDigests(name, 720, 0, 288, 32); };
    EXPECT_NE(right("wide.y4m"), right("whole.y4m"));
    EXPECT_EQ(right("wide.y4m"), right("left.y4m"));
}

// Capture sizes taller than the editor's 480 lines are filtered whole: every row, those past
// 512 included (they go through the temporal pass's scratch differently), changes where the
// picture has detail, and the chroma planes come through untouched.
const char* const kCaptureSizes[] = {"720x486", "720x576", "64x1024"};
// Noise that changes from frame to frame, so that every row has something to filter.
const bool kCaptureClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const char* size : kCaptureSizes) {
        clips.push_back({std::string("capture-") + size + ".y4m", size, 3, "yuv420p",
                         "-vf noise=alls=30:allf=t"});
    }
    return clips;
}());

TEST_F(ProgramTest, CaptureSizesAreFilteredWhole) {
    for (const char* size : kCaptureSizes) {
        SCOPED_TRACE(size);
        const std::string in = std::string("capture-") + size + ".y4m";
        ASSERT_EQ(Venthra("--temporal " + in + " -y -o capture-out.y4m").status, 0);
        const int height = std::stoi(std::string(size).substr(std::string(size).find('x') + 1));
        const int width = std::stoi(std::string(size).substr(0, std::string(size).find('x')));
        // The last 64 rows of the frame, luma only.
        EXPECT_NE(LumaDigests(in, 0, height - 64, width, 64),
                  LumaDigests("capture-out.y4m", 0, height - 64, width, 64));
        for (const int plane : {1, 2}) {
            EXPECT_EQ(PlaneDigests(in, plane), PlaneDigests("capture-out.y4m", plane));
        }
    }
}

// The preview of a frame, made after a seek, is the frame a full run gives; inputs that cannot
// seek are decoded from the start. One test per input, so that they run side by side.
struct SeekCase {
    const char* name;
    const char* encoding;
    const char* input;  // how venthra is given the clip
};
void PrintTo(const SeekCase& c, std::ostream* out) {
    *out << c.name;
}
const SeekCase kSeekCases[] = {
    {"seek.y4m", "", "seek.y4m"},
    {"seek.mkv", "-c:v ffv1 -g 8", "seek.mkv"},
    {"seek.ts", "-c:v mpeg2video -g 9 -bf 2 -b:v 1M", "seek.ts"},
    {"seek.mp4", "-c:v mpeg4 -g 7 -bf 2 -q:v 4", "seek.mp4"},
    // Frame 20 dropped, as a capture drops one: the header's rate stays, the timestamps leave a
    // gap, and numbering by timestamp would be off by one after it.
    {"gap.mkv", "-c:v ffv1 -vf select=n-20 -fps_mode passthrough", "gap.mkv"},
    {"pipe.y4m", "", "- < pipe.y4m"},
};

const bool kSeekClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const SeekCase& c : kSeekCases)
        clips.push_back(Picture(c.name, "96x64", 120, "yuv420p", c.encoding));
    return clips;
}());

class Previews : public ProgramTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(Previews, MatchTheFullRunWhereverTheyAreMade) {
    const SeekCase& c = GetParam();
    // 70 lies far enough past 10 that the preview seeks rather than decodes on.
    const std::string frames = "0,1,9,10,70,119";
    // No previews of an earlier input (the cases share the directory where a program runs
    // whole): the first run must not need -y.
    ASSERT_EQ(Shell("rm -f alone-*.png full-*.png").status, 0);
    const std::string settings = "--temporal --dot-threshold 8 ";
    const Result alone = Venthra(settings + "--preview " + frames + ":alone.png " + c.input);
    ASSERT_EQ(alone.status, 0) << alone.errors;
    const Result full =
        Venthra(settings + "--preview " + frames + ":full.png " + c.input + " -y -o full.y4m");
    ASSERT_EQ(full.status, 0) << full.errors;
    for (const char* n : {"0", "1", "9", "10", "70", "119"}) {
        const std::string a = ReadFile(Path(std::string("alone-") + n + ".png"));
        ASSERT_FALSE(a.empty()) << n;
        EXPECT_TRUE(a == ReadFile(Path(std::string("full-") + n + ".png"))) << "frame " << n;
    }
    ExpectOneLineFailure(Venthra("--preview 10,120:late.png " + std::string(c.input)), 1);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Previews, ::testing::ValuesIn(kSeekCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '.') ch = '_';
                             }
                             return name;
                         });

}  // namespace
