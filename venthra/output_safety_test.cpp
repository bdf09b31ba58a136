// The output side through the built program: what is already on disk survives, an interrupted
// or failing run leaves nothing in the output's place, every container's default keeps the
// filtered samples exactly, interlacing survives the encoders, and each refusal names its cause.
// The clips are declared beside the cases that read them and made with the ffmpeg program, all
// in one run of it, once per test run; the checks decode the outputs in the test's own process.
// Runs that do not test threading take two threads: ctest runs many of these side by side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
using venthra::testing::DeclareSharedScript;
using venthra::testing::DecodeAudio;
using venthra::testing::DecodedVideo;
using venthra::testing::DecodeVideo;
using venthra::testing::Noise;
using venthra::testing::Picture;
using venthra::testing::ReadFile;
using venthra::testing::StreamCodecs;
using venthra::testing::WriteFile;
using Outcome = venthra::testing::ScriptRun;

constexpr const char* kAllPassesOff = "--no-horizontal --no-vertical --no-temporal";

class OutputSafetyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = venthra::testing::MakeTestDirectory("venthra-output-safety");
        ASSERT_NE(dir_, "");
        const Outcome made = venthra::testing::MakeSharedInputs(dir_);
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    static void TearDownTestSuite() { venthra::testing::RemoveTestDirectory(dir_); }

    static std::string Path(const std::string& name) { return dir_ + "/" + name; }
    static bool Exists(const std::string& name) { return venthra::testing::Exists(Path(name)); }

    // Runs a bash script in the test directory with $V standing for the built program on two
    // threads (a later --threads wins); the status is the script's.
    static Outcome Run(const std::string& script) {
        return venthra::testing::RunScript(dir_, "V=\"$V --threads 2\"\n" + script);
    }

    static DecodedVideo Decoded(const std::string& name) {
        DecodedVideo video = DecodeVideo(Path(name));
        EXPECT_EQ(video.error, "") << name;
        return video;
    }

    // One digest per decoded video frame, without timestamps (containers differ in those).
    static std::string PictureHashes(const std::string& name) { return Decoded(name).Digests(); }

    static void ExpectOneLine(const Outcome& r, int status, const std::string& cause) {
        EXPECT_EQ(r.status, status) << r.errors;
        EXPECT_EQ(r.errors.rfind("venthra: ", 0), 0u) << r.errors;
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << "one line: " << r.errors;
        EXPECT_NE(r.errors.find(cause), std::string::npos) << "names " << cause << ": " << r.errors;
    }

    static void ExpectNoTemporaryFiles() {
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find("partial"), std::string::npos)
                << "a temporary file was left: " << name;
        }
    }

    static std::string dir_;
};

std::string OutputSafetyTest::dir_;

const bool kKeptClip = DeclareClips({Picture("clip.y4m", "64x48", 3, "yuv420p")});

TEST_F(OutputSafetyTest, ExistingFilesAndTheInputAreNeverReplaced) {
    const std::string input = ReadFile(Path("clip.y4m"));
    ASSERT_EQ(Run("mkdir -p sub && ln -f clip.y4m hard.y4m && ln -sf clip.y4m link.y4m").status, 0);
    struct Case {
        const char* what;
        const char* arguments;
        const char* cause;
    };
    const Case cases[] = {
        {"same path", "-y clip.y4m -o clip.y4m", "is the input itself"},
        {"another path", "-y clip.y4m -o ./sub/../clip.y4m", "is the input itself"},
        {"a hard link", "-y clip.y4m -o hard.y4m", "is the input itself"},
        {"a symbolic link", "-y clip.y4m -o link.y4m", "is the input itself"},
        {"stdin redirected from it", "-y - -o clip.y4m < clip.y4m", "is the input itself"},
        {"the input through a link", "-y link.y4m -o clip.y4m", "is the input itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectOneLine(Run(std::string("$V --quiet ") + c.arguments), 1, c.cause);
        EXPECT_TRUE(ReadFile(Path("clip.y4m")) == input);
    }
    EXPECT_TRUE(Exists("link.y4m") && ReadFile(Path("link.y4m")) == input);

    const std::string precious = "a file the user wants to keep\n";
    WriteFile(Path("kept.mkv"), precious);
    ExpectOneLine(Run("$V --quiet clip.y4m -o kept.mkv"), 1, "-y");
    EXPECT_EQ(ReadFile(Path("kept.mkv")), precious);
    // With -y, a run that fails keeps it as well.
    ExpectOneLine(Run("$V --quiet -y --codec-opt nosuch=1 clip.y4m -o kept.mkv"), 1, "nosuch");
    EXPECT_EQ(ReadFile(Path("kept.mkv")), precious);
    // A run that succeeds with -y replaces it.
    const Outcome replaced = Run("$V --quiet --overwrite clip.y4m -o kept.mkv");
    ASSERT_EQ(replaced.status, 0) << replaced.errors;
    EXPECT_NE(ReadFile(Path("kept.mkv")), precious);
    ExpectNoTemporaryFiles();
}

// The input arrives through a pipe that stays open, so the run is caught in the middle, with
// its temporary file written and frames encoded.
const bool kInterruptedClip = DeclareClips({Picture("slow.y4m", "160x120", 12, "yuv420p")});

TEST_F(OutputSafetyTest, AnInterruptedRunLeavesNothingBehind) {
    struct Case {
        const char* signal;
        int status;
        bool existingOutput;
    };
    const Case cases[] = {{"INT", 130, false}, {"TERM", 143, true}, {"HUP", 129, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const std::string precious = "earlier output\n";
        Run("rm -f out.mkv feed");
        if (c.existingOutput) WriteFile(Path("out.mkv"), precious);
        // Job control gives the background job the default reaction to SIGINT.
        const Outcome r =
            Run(std::string("set -m\n"
                            "mkfifo feed\n"
                            "$V --quiet -y - -o out.mkv < feed & pid=$!\n"
                            "exec 3>feed\n"
                            "cat slow.y4m >&3\n"
                            "for i in $(seq 200); do\n"
                            "  ls -a | grep -q partial && break; sleep 0.05\n"
                            "done\n"
                            "ls -a | grep -q partial || echo 'no temporary file seen'\n"
                            "sleep 0.2\n"
                            "kill -") +
                c.signal +
                " $pid\n"
                "wait $pid; echo \"status $?\"\n"
                "exec 3>&-\n");
        EXPECT_NE(r.output.find("status " + std::to_string(c.status)), std::string::npos)
            << r.output << r.errors;
        EXPECT_EQ(r.output.find("no temporary file"), std::string::npos);
        ExpectNoTemporaryFiles();
        if (c.existingOutput) {
            EXPECT_EQ(ReadFile(Path("out.mkv")), precious);
        } else {
            EXPECT_FALSE(Exists("out.mkv"));
        }
    }
}

// A clip cut inside its fifth frame: the four whole frames are kept beside the output under a
// name that says so, the output path is left alone, and the error line names the kept file.
const bool kCutClip = DeclareClips({Picture("whole.y4m", "64x48", 5, "yuv420p")});

TEST_F(OutputSafetyTest, ACutInputKeepsItsWholeFramesInAClearlyNamedFile) {
    const std::string whole = ReadFile(Path("whole.y4m"));
    WriteFile(Path("cut.y4m"), whole.substr(0, whole.size() - 64 * 48 / 2));
    struct Case {
        const char* output;
        const char* kept;
        bool existingOutput;
    };
    const Case cases[] = {
        {"cut-out.mkv", "cut-out.incomplete-4-frames.mkv", false},
        {"cut-out.y4m", "cut-out.incomplete-4-frames.y4m", true},
        // The name is taken by the first case: the next one gets a name of its own.
        {"cut-out.mkv", "cut-out.incomplete-4-frames-2.mkv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const std::string precious = "earlier output\n";
        if (c.existingOutput) WriteFile(Path(c.output), precious);
        const Outcome r = Run(std::string("$V --quiet -y cut.y4m -o ") + c.output);
        ExpectOneLine(r, 1, std::string("kept in ") + c.kept);
        EXPECT_NE(r.errors.find("frame 4"), std::string::npos) << r.errors;
        if (c.existingOutput) {
            EXPECT_EQ(ReadFile(Path(c.output)), precious);
        } else {
            EXPECT_FALSE(Exists(c.output));
        }
        ASSERT_TRUE(Exists(c.kept));
        EXPECT_EQ(Decoded(c.kept).frames.size(), 4u);
    }
    ExpectNoTemporaryFiles();
}

// Every container's default keeps the filtered samples: .mp4 and .mov decode to the pixels
// of the .y4m output, in every sampling and depth libx264 stores; the rest is refused. One
// test per sampling, so that they run side by side.
struct LosslessCase {
    const char* pixelFormat;
    bool x264Stores;
};
void PrintTo(const LosslessCase& c, std::ostream* out) {
    *out << c.pixelFormat;
}
const LosslessCase kLosslessCases[] = {
    {"yuv420p", true},     {"yuv422p", true},  {"yuv444p", true},      {"yuv420p10le", true},
    {"yuv422p10le", true}, {"yuvj420p", true}, {"yuv420p12le", false},
};

const bool kLosslessClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const LosslessCase& c : kLosslessCases) {
        clips.push_back(Picture(std::string("lossless-") + c.pixelFormat + ".mkv", "96x64", 4,
                                c.pixelFormat, "-c:v ffv1"));
    }
    return clips;
}());

class DefaultOutputs : public OutputSafetyTest,
                       public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(DefaultOutputs, AreLosslessInEveryContainer) {
    {
        const LosslessCase& c = GetParam();
        const std::string in = std::string("lossless-") + c.pixelFormat + ".mkv";
        const std::string stem = std::string("lossless-out-") + c.pixelFormat;
        const Outcome raw = Run("$V --quiet " + in + " -o " + stem + ".y4m");
        ASSERT_EQ(raw.status, 0) << raw.errors;
        const std::string expected = PictureHashes(stem + ".y4m");
        ASSERT_FALSE(expected.empty());
        for (const char* extension : {".mkv", ".avi", ".nut", ".mp4", ".mov"}) {
            SCOPED_TRACE(extension);
            const bool h264 = extension == std::string(".mp4") || extension == std::string(".mov");
            const Outcome r = Run("$V --quiet " + in + " -o " + stem + extension);
            if (h264 && !c.x264Stores) {
                ExpectOneLine(r, 1, "write .mkv");
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.errors;
            EXPECT_EQ(r.errors, "");
            const DecodedVideo video = Decoded(stem + extension);
            EXPECT_EQ(video.Digests(), expected);
            EXPECT_EQ(video.codec, h264 ? "h264" : "ffv1");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samplings, DefaultOutputs, ::testing::ValuesIn(kLosslessCases),
                         [](const ::testing::TestParamInfo<LosslessCase>& info) {
                             return std::string(info.param.pixelFormat);
                         });

// libx264 runs on threads of its own: its stream must still not depend on --threads or the run.
const bool kThreadsClip = DeclareClips({Picture("threads.y4m", "176x144", 12, "yuv420p")});

TEST_F(OutputSafetyTest, DefaultMp4IsTheSameForAnyThreadCount) {
    for (const char* threads : {"1", "3", "8", "8"}) {
        const Outcome r = Run(std::string("$V --quiet -y --temporal --threads ") + threads +
                              " threads.y4m -o threads-" + threads + ".mp4");
        ASSERT_EQ(r.status, 0) << r.errors;
    }
    const std::string one = ReadFile(Path("threads-1.mp4"));
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == ReadFile(Path("threads-3.mp4")));
    EXPECT_TRUE(one == ReadFile(Path("threads-8.mp4")));
}

const bool kChoiceClip = DeclareClips({Picture("choice.y4m", "64x48", 3, "yuv420p")});

TEST_F(OutputSafetyTest, ChosenCodecsAndContainersSayWhatTheyLose) {
    // A lossy codec chosen by the user: one notice, after a success.
    const Outcome lossy = Run("$V choice.y4m -o lossy.mkv --codec mjpeg");
    EXPECT_EQ(lossy.status, 0);
    ExpectOneLine(lossy, 0, "mjpeg is lossy");
    const Outcome lossless = Run("$V choice.y4m -o chosen.mkv --codec libx264 --codec-opt qp=0");
    EXPECT_EQ(lossless.status, 0);
    EXPECT_EQ(lossless.errors, "");
    // A container with no lossless codec of its own.
    ExpectOneLine(Run("$V --quiet choice.y4m -o refused.webm"), 1, "write .mkv");
    EXPECT_FALSE(Exists("refused.webm"));
}

// Audio is never lost in silence: copied where the container takes it, stored as ALAC where
// that keeps every sample, refused otherwise; subtitles that cannot go along are named.
// Every input with audio from one run of ffmpeg (its sources end, so that it ends), and the same
// with subtitles beside it.
const bool kAudioClips = DeclareSharedScript([] {
    std::string clips =
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "testsrc2=size=64x48:rate=25:duration=0.5 "
        "-f lavfi -i sine=sample_rate=48000:duration=0.5";
    for (const char* codec : {"pcm_s16le", "pcm_s24le", "pcm_f32le", "flac"}) {
        clips += std::string(" -map 0:v -map 1:a -t 0.4 -pix_fmt yuv420p -c:v ffv1 -c:a ") + codec +
                 " " + codec + ".mkv";
    }
    return clips +
           " && printf '1\\n00:00:00,000 --> 00:00:00,300\\nhello\\n' > words.srt && "
           "ffmpeg -nostdin -v error -y -i flac.mkv -i words.srt -map 0 -map 1 "
           "-c:v copy -c:a copy -c:s ass subtitled.mkv";
}());

TEST_F(OutputSafetyTest, OtherStreamsAreCopiedConvertedOrNamed) {
    struct Case {
        const char* input;
        const char* output;
        const char* codecStored;  // nullptr: refused
        const char* said;         // in the one line on stderr; nullptr: nothing said
    };
    const Case cases[] = {
        {"pcm_s16le.mkv", "pcm_s16le.mp4", "alac", "stored as ALAC"},
        {"pcm_s24le.mkv", "pcm_s24le.mp4", "alac", "stored as ALAC"},
        {"flac.mkv", "flac.mov", "alac", "stored as ALAC"},
        // FLAC goes into MP4 as it is (an extension FFmpeg writes when asked).
        {"flac.mkv", "flac.mp4", "flac", nullptr},
        {"pcm_s16le.mkv", "pcm_s16le.mov", "pcm_s16le", nullptr},
        {"pcm_f32le.mkv", "pcm_f32le.mp4", nullptr, "write .mkv"},
    };
    std::vector<const Case*> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome r =
            Run(std::string("$V ") + kAllPassesOff + " " + c.input + " -o " + c.output);
        if (c.codecStored == nullptr) {
            ExpectOneLine(r, 1, c.said);
            EXPECT_FALSE(Exists(c.output));
            continue;
        }
        if (c.said == nullptr) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.errors, "");
        } else {
            ExpectOneLine(r, 0, c.said);
        }
        EXPECT_EQ(StreamCodecs(Path(c.output), "audio"), std::vector<std::string>{c.codecStored});
        stored.push_back(&c);
    }
    // The audio samples of every input and output, as 32-bit integers.
    for (const Case* c : stored) {
        SCOPED_TRACE(c->output);
        const venthra::testing::DecodedAudio input = DecodeAudio(Path(c->input));
        const venthra::testing::DecodedAudio output = DecodeAudio(Path(c->output));
        EXPECT_EQ(input.error, "");
        EXPECT_EQ(output.error, "");
        EXPECT_FALSE(input.samples.empty());
        EXPECT_EQ(output.Digest(), input.Digest());
    }
    // The subtitles MP4 cannot carry are named in one notice.
    ExpectOneLine(Run("$V subtitled.mkv -o subtitled.mp4"), 0, "stream 2 (ass subtitle)");
}

// A top-field-first clip stays top-field-first, in the stream's tags and in every coded
// frame, through libx264 and MPEG-2; a bottom-field-first one stays bottom-field-first.
const bool kInterlacedClip = DeclareClips({Picture("progressive.y4m", "96x64", 4, "yuv420p")});
const bool kInterlacedInputs = DeclareSharedScript(
    "sed '1s/ Ip / It /' progressive.y4m > tff.y4m && "
    "sed '1s/ Ip / Ib /' progressive.y4m > bff.y4m && "
    "ffmpeg -nostdin -v error -y -i tff.y4m -c:v ffv1 -field_order tt tff.mkv");

TEST_F(OutputSafetyTest, InterlacingSurvivesTheEncoders) {
    struct Case {
        const char* input;
        const char* codec;
        const char* output;
        const char* fieldOrder;
        const char* frameFlags;  // interlaced, top field first
    };
    const Case cases[] = {
        {"tff.y4m", "", "tff-x264.mp4", "tt", "1,1"},
        {"tff.mkv", "", "tff-x264.mov", "tt", "1,1"},
        {"tff.mkv", "--codec mpeg2video", "tff-mpeg2.mkv", "tt", "1,1"},
        {"tff.y4m", "--codec mpeg2video", "tff-mpeg2.mpg", "tt", "1,1"},
        {"bff.y4m", "", "bff-x264.mp4", "bb", "1,0"},
        {"bff.y4m", "--codec mpeg2video", "bff-mpeg2.mpg", "bb", "1,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome r =
            Run(std::string("$V --quiet ") + c.codec + " " + c.input + " -o " + c.output);
        ASSERT_EQ(r.status, 0) << r.errors;
        const DecodedVideo video = Decoded(c.output);
        EXPECT_EQ(video.fieldOrder, c.fieldOrder);
        for (size_t f = 0; f < video.frames.size(); ++f) {
            const std::string flags = std::to_string(video.frames[f].interlaced) + "," +
                                      std::to_string(video.frames[f].topFieldFirst);
            EXPECT_EQ(flags, c.frameFlags) << "frame " << f;
        }
        EXPECT_EQ(video.frames.size(), 4u);
    }
    // A container with no place for the field order says so.
    ExpectOneLine(Run("$V tff.y4m -o tff.avi"), 0, "write .mkv to keep them");
}

// Encoders with needs of their own work from file inputs, or say what they need.
const bool kEncoderClips =
    DeclareClips({Picture("ntsc.mkv", "720x480", 3, "yuv422p", "-c:v ffv1 -r 30000/1001"),
                  Picture("deep.mkv", "96x64", 3, "yuv422p10le", "-c:v ffv1"),
                  Picture("small.mkv", "96x64", 3, "yuv420p", "-c:v ffv1"),
                  Picture("slow.mkv", "96x64", 3, "yuv420p", "-c:v ffv1 -r 7")});

TEST_F(OutputSafetyTest, EncodersWithNeedsOfTheirOwnWorkOrSayWhatTheyNeed) {
    struct Works {
        const char* arguments;
        const char* output;
    };
    const Works works[] = {
        {"--codec mpeg2video small.mkv", "mpeg2.mkv"}, {"--codec mjpeg small.mkv", "mjpeg.avi"},
        {"--codec prores_ks deep.mkv", "prores.mov"},  {"--codec dvvideo ntsc.mkv", "dv.dv"},
        {"--codec mpeg2video ntsc.mkv", "mpeg2.mpg"},
    };
    for (const Works& w : works) {
        SCOPED_TRACE(w.arguments);
        const Outcome r = Run(std::string("$V --quiet ") + w.arguments + " -o " + w.output);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(Decoded(w.output).frames.size(), 3u);
    }
    struct Refused {
        const char* arguments;
        const char* cause;
    };
    const Refused refused[] = {
        {"--codec dvvideo small.mkv -o r1.dv", "720x480 at 30000/1001"},
        {"--codec prores_ks small.mkv -o r2.mov", "yuv422p10le"},
        {"--codec mpeg2video slow.mkv -o r3.mpg", "at 7 fps"},
        {"--codec-opt slices=many small.mkv -o r4.mkv", "slices=many"},
        {"--codec libx264 --codec-opt qp=-5 small.mkv -o r5.mkv", "qp=-5"},
        {"--codec-opt nosuch=1 small.mkv -o r6.mkv", "nosuch"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.arguments);
        ExpectOneLine(Run(std::string("$V --quiet ") + r.arguments), 1, r.cause);
    }
    ExpectNoTemporaryFiles();
}

// With every pass off the default FFV1 output gives the input back at every size, down to a
// single sample, in every sampling: small frames are stored in fewer slices. One test per
// sampling, so that they run side by side.
const char* const kSmallFormats[] = {"yuv420p", "yuv422p", "yuv444p", "gray", "yuv420p10le"};
const char* const kSmallSizes[] = {"1x1",  "1x8",   "8x1",   "2x2",   "64x2",  "64x3",
                                   "3x64", "35x35", "37x32", "66x66", "33x17", "100x58"};
const bool kSmallClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const std::string format : kSmallFormats) {
        for (const char* size : kSmallSizes) {
            clips.push_back(Noise("small-" + format + "-" + size + ".nut", size, 3, format));
        }
    }
    return clips;
}());

class SmallFrames : public OutputSafetyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SmallFrames, ComeBackBitForBitThroughFfv1) {
    const std::string format = GetParam();
    for (const char* size : kSmallSizes) {
        SCOPED_TRACE(format + " " + size);
        const std::string in = "small-" + format + "-" + size + ".nut";
        const std::string out = "small-" + format + "-" + size + ".mkv";
        const Outcome r = Run("$V --quiet " + std::string(kAllPassesOff) + " " + in + " -o " + out);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(PictureHashes(out), PictureHashes(in));
    }
}

INSTANTIATE_TEST_SUITE_P(Samplings, SmallFrames, ::testing::ValuesIn(kSmallFormats),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Frames larger than 352x288 cannot be stored in one slice; where their 2x2 grid does not fall
// on the chroma grid (NTSC's 486 lines in 4:2:0, 4:1:1 at 718 wide) another grid or version 1
// must still give every sample back.
struct LargeCase {
    const char* size;
    const char* format;
};
const LargeCase kLargeCases[] = {
    {"720x486", "yuv420p"}, {"718x486", "yuv420p"}, {"718x480", "yuv411p"}, {"722x578", "yuv410p"}};
const bool kLargeClips = DeclareClips([] {
    std::vector<Clip> clips;
    for (const LargeCase& c : kLargeCases) {
        clips.push_back(
            Noise(std::string("large-") + c.format + "-" + c.size + ".nut", c.size, 2, c.format));
    }
    return clips;
}());

TEST_F(OutputSafetyTest, LargeFramesOffTheChromaGridComeBackBitForBitThroughFfv1) {
    for (const LargeCase& c : kLargeCases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.size);
        const std::string stem = std::string("large-") + c.format + "-" + c.size;
        const Outcome r = Run("$V --quiet " + std::string(kAllPassesOff) + " " + stem + ".nut -o " +
                              stem + ".mkv");
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(PictureHashes(stem + ".mkv"), PictureHashes(stem + ".nut"));
    }
}

// The default FFV1 through either encoder: the same bytes, on one worker and on several. own
// refuses in one line what it cannot write; auto then uses libavcodec and says so after the run
// (not with --quiet), and libavcodec says nothing.
// 4:1:1 at 718 wide is stored without slices, which the own encoder does not write.
const bool kFfv1Clips = DeclareClips({Picture("ffv1-8bit.y4m", "96x64", 4, "yuv420p"),
                                      Picture("ffv1-10bit.y4m", "96x64", 2, "yuv420p10le"),
                                      Picture("ffv1-411.y4m", "718x16", 2, "yuv411p")});

TEST_F(OutputSafetyTest, Ffv1EncodersWriteTheSameBytesAndOwnRefusesWhatItCannotWrite) {
    for (const char* clip : {"8bit", "10bit"}) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(clip) + " --threads " + threads);
            std::string bytes[2];
            const char* encoders[] = {"own", "libavcodec"};
            for (int i = 0; i < 2; ++i) {
                const std::string out =
                    std::string("ffv1-") + clip + "-" + encoders[i] + "-" + threads + ".mkv";
                const Outcome r =
                    Run(std::string("$V -y --threads ") + threads + " --ffv1-encoder " +
                        encoders[i] + " ffv1-" + clip + ".y4m -o " + out);
                ASSERT_EQ(r.status, 0) << r.errors;
                EXPECT_EQ(r.errors, "");
                bytes[i] = ReadFile(Path(out));
            }
            EXPECT_FALSE(bytes[0].empty());
            EXPECT_TRUE(bytes[0] == bytes[1]) << "own and libavcodec wrote different files";
        }
    }
    struct Case {
        const char* arguments;
        const char* output;
        int status;
        const char* said;  // in the one line on stderr; nullptr: nothing said
    };
    const Case cases[] = {
        {"--ffv1-encoder own ffv1-411.y4m", "own-411.mkv", 1, "without slices"},
        {"--ffv1-encoder own --codec-opt slicecrc=1 ffv1-8bit.y4m", "own-options.mkv", 1,
         "--ffv1-encoder own"},
        {"--ffv1-encoder own ffv1-8bit.y4m", "own.y4m", 1, "--ffv1-encoder own"},
        {"--ffv1-encoder own --codec libx264 ffv1-8bit.y4m", "own.mp4", 1, "--ffv1-encoder own"},
        {"ffv1-411.y4m", "auto-411.mkv", 0, "note: libavcodec encodes"},
        {"--quiet ffv1-411.y4m", "auto-411-quiet.mkv", 0, nullptr},
        {"--ffv1-encoder libavcodec ffv1-411.y4m", "libavcodec-411.mkv", 0, nullptr},
        {"--ffv1-encoder own ffv1-8bit.y4m", "own-ffv1.nut", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome r = Run(std::string("$V ") + c.arguments + " -o " + c.output);
        if (c.said == nullptr) {
            EXPECT_EQ(r.status, c.status) << r.errors;
            EXPECT_EQ(r.errors, "");
        } else {
            ExpectOneLine(r, c.status, c.said);
        }
        EXPECT_EQ(Exists(c.output), c.status == 0);
    }
}

}  // namespace
