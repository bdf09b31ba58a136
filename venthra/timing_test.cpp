// Field order, time and tags through the built program: what the input states (or
// --field-order) reaches every output that holds it, gaps and repeated timestamps keep the
// video in time, and chapters, titles and colour tags are kept or named. Clips are made once
// per test run with the ffmpeg program and read back in the test's own process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_harness.h"
#include "venthra/decoded_video.h"

namespace {

using venthra::testing::Contains;
using venthra::testing::DecodedVideo;
using venthra::testing::Lines;
using venthra::testing::ProbedFile;
using Outcome = venthra::testing::ScriptRun;

// The clips, made once per test run for every case: DV (bottom field first, though the files
// do not say so), a HuffYUV AVI without a field flag, a gap (frames 8 to 10 left out), a
// repeated timestamp (frame 5 at frame 4's time), and a rate that halves after frame 6 with
// sound, two chapters, a titled, tagged audio track and colour tags.
const std::string kMake = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=";
const bool kClips = venthra::testing::DeclareSharedScript(
    kMake + "720x480:rate=30000/1001 -frames:v 2 -target ntsc-dv ntsc.dv && " + kMake +
    "720x576:rate=25 -frames:v 2 -target pal-dv pal.dv && " + kMake +
    "64x48:rate=25 -frames:v 3 -pix_fmt yuv422p -c:v huffyuv plain.avi && " + kMake +
    "64x48:rate=25 -frames:v 20 -vf \"select='not(between(n,8,10))'\" "
    "-fps_mode passthrough -c:v ffv1 gap.mkv && " +
    kMake +
    "64x48:rate=25 -frames:v 12 -vf \"setpts='if(eq(N,5),4,N)/(25*TB)'\" "
    "-fps_mode passthrough -c:v ffv1 repeated.mkv && "
    "printf ';FFMETADATA1\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=200\\n"
    "title=one\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=200\\nEND=480\\ntitle=two\\n' "
    ">chapters.txt && " +
    kMake +
    "64x48:rate=25 -f lavfi -i sine=sample_rate=48000:duration=0.48 -i chapters.txt "
    "-map 0:v -map 1:a -map_chapters 2 -frames:v 12 "
    "-vf \"setpts='if(lt(N,6),N,6+2*(N-6))/(25*TB)'\" -fps_mode passthrough "
    "-c:v ffv1 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a flac "
    "-metadata:s:a:0 title=Commentary -metadata:s:a:0 language=eng tagged.mkv");

class TimingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = venthra::testing::MakeTestDirectory("venthra-timing");
        ASSERT_NE(dir_, "");
        const Outcome made = venthra::testing::MakeSharedInputs(dir_);
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    static void TearDownTestSuite() { venthra::testing::RemoveTestDirectory(dir_); }

    static Outcome Run(const std::string& script) {
        return venthra::testing::RunScript(dir_, script);
    }

    // venthra with two threads and the given arguments; the run must succeed.
    static Outcome Venthra(const std::string& arguments) {
        Outcome r = Run("$V --threads 2 -y " + arguments);
        EXPECT_EQ(r.status, 0) << arguments << ": " << r.errors;
        return r;
    }

    static std::string Path(const std::string& name) { return dir_ + "/" + name; }

    static DecodedVideo Decoded(const std::string& name) {
        DecodedVideo video = venthra::testing::DecodeVideo(Path(name));
        EXPECT_EQ(video.error, "") << name;
        return video;
    }
    static ProbedFile Probed(const std::string& name) {
        ProbedFile probed = venthra::testing::ProbeFile(Path(name));
        EXPECT_EQ(probed.error, "") << name;
        return probed;
    }

    // One digest per decoded picture, in order, without timestamps.
    static std::vector<std::string> Pictures(const std::string& name) {
        return Lines(Decoded(name).Digests(), true);
    }

    static std::string dir_;
};

std::string TimingTest::dir_;

TEST_F(TimingTest, FieldOrderReachesEveryOutputThatHoldsIt) {
    struct Case {
        const char* arguments;
        const char* y4mTag;      // for an output "-": the header's interlacing tag
        const char* fieldOrder;  // else the output's field order as ffprobe reads it
    };
    const Case cases[] = {
        {"ntsc.dv -o -", " Ib ", nullptr},
        {"pal.dv -o -", " Ib ", nullptr},
        {"pal.dv -o pal.mkv", nullptr, "bb"},
        {"--field-order tff ntsc.dv -o -", " It ", nullptr},  // the option wins
        {"plain.avi -o -", " Ip ", nullptr},                  // nothing stated: progressive
        {"--field-order tff plain.avi -o plain.mkv", nullptr, "tt"},
        {"--field-order bff plain.avi -o -", " Ib ", nullptr},
        {"--field-order progressive pal.dv -o pal-p.mkv", nullptr, "progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome r = Venthra(std::string("--quiet ") + c.arguments);
        if (c.y4mTag != nullptr) {
            EXPECT_TRUE(Contains(r.output.substr(0, r.output.find('\n')), c.y4mTag))
                << r.output.substr(0, 80);
        } else {
            const std::string file = Lines(c.arguments).front();
            const std::string name = file.substr(file.rfind(' ') + 1);
            EXPECT_EQ(Decoded(name).fieldOrder, c.fieldOrder);
        }
    }
    // The encoder codes the fields in the stated order where the input said nothing.
    Venthra("--quiet --field-order bff --codec libx264 plain.avi -o plain.mp4");
    const DecodedVideo mp4 = Decoded("plain.mp4");
    ASSERT_FALSE(mp4.frames.empty());
    EXPECT_TRUE(mp4.frames[0].interlaced);
    EXPECT_FALSE(mp4.frames[0].topFieldFirst);
    const Outcome wrong = Run("$V --field-order upper plain.avi -o wrong.mkv");
    EXPECT_EQ(wrong.status, 2) << wrong.errors;
    EXPECT_TRUE(Contains(wrong.errors, "expected tff, bff or progressive")) << wrong.errors;
}

TEST_F(TimingTest, Y4mHoldsTimeAcrossAGapWithRepeatsOfTheFilteredFrame) {
    // The same pictures as the filtered stream written to a container with timestamps.
    Venthra("--quiet gap.mkv -o gap-out.mkv");
    std::vector<std::string> held = Pictures("gap-out.mkv");
    ASSERT_EQ(held.size(), 20u);
    held.insert(held.begin() + 8, 3, held[7]);
    // One worker and several: the repeated frame's packet is kept while later frames are
    // filtered into the pipeline's other packets.
    for (const char* threads : {"", "--threads 1 ", "--threads 2 "}) {
        SCOPED_TRACE(threads);
        const Outcome r = Venthra(std::string(threads) + "gap.mkv -o gap.y4m -y");
        const std::vector<std::string> out = Pictures("gap.y4m");
        // 20 frames and 3 repeats: the frame after the gap is where its time puts it.
        ASSERT_EQ(out.size(), 23u);
        for (size_t i = 8; i <= 10; ++i) EXPECT_EQ(out[i], out[7]) << "frame " << i;
        EXPECT_NE(out[11], out[7]);
        EXPECT_TRUE(Contains(r.errors, "3 frames added to hold time across 1 gap")) << r.errors;
        EXPECT_TRUE(Contains(r.errors, "the first at 0.320 s")) << r.errors;
        EXPECT_EQ(out, held);
    }
}

TEST_F(TimingTest, RepeatedTimestampsAndVariableRatesFitEveryContainer) {
    struct Case {
        const char* input;
        const char* output;
        const char* note;  // expected on stderr, or "" for none
    };
    const Case cases[] = {
        {"repeated.mkv", "repeated.mp4", "1 frame with the timestamp of the frame before it"},
        {"repeated.mkv", "repeated.avi", "1 frame with the timestamp of the frame before it"},
        {"repeated.mkv", "repeated.y4m", "1 frame with the timestamp of the frame before it"},
        {"tagged.mkv", "tagged.mp4", ""},
        {"tagged.mkv", "tagged.avi", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + c.output);
        const Outcome r = Venthra(std::string(c.input) + " -o " + c.output);
        EXPECT_EQ(Pictures(c.output), Pictures(c.input));
        if (*c.note != '\0') {
            EXPECT_TRUE(Contains(r.errors, c.note)) << r.errors;
        }
        // Every picture keeps its time, but for the one moved after a repeated timestamp.
        const std::vector<std::string> times = Probed(c.output).videoPacketTimes;
        const std::vector<std::string> given = Probed(c.input).videoPacketTimes;
        if (std::string(c.output).find(".y4m") == std::string::npos) {
            ASSERT_EQ(times.size(), given.size());
            size_t differing = 0;
            for (size_t i = 0; i < times.size(); ++i) differing += times[i] != given[i];
            EXPECT_EQ(differing, *c.note != '\0' ? 1u : 0u);
        }
    }
}

TEST_F(TimingTest, ChaptersTitlesAndColourTagsAreKeptOrNamed) {
    for (const char* output : {"tagged-out.mkv", "tagged-out.mp4"}) {
        SCOPED_TRACE(output);
        Venthra(std::string("tagged.mkv -o ") + output);
        const ProbedFile probed = Probed(output);
        EXPECT_EQ(probed.chapters, "0.000000,0.200000,one\n0.200000,0.480000,two\n");
        EXPECT_TRUE(Contains(probed.audioTags, "Commentary")) << probed.audioTags;
        EXPECT_TRUE(Contains(probed.audioTags, "language=eng")) << probed.audioTags;
        EXPECT_EQ(probed.colorPrimaries, "bt709");
    }
    const Outcome avi = Venthra("tagged.mkv -o tagged-out.avi");
    EXPECT_TRUE(Contains(avi.errors, "cannot hold them: 2 chapters")) << avi.errors;
    EXPECT_TRUE(Contains(avi.errors, "language of stream 1 (eng)")) << avi.errors;
    EXPECT_TRUE(Contains(avi.errors,
                         "the colour tags (primaries bt709, transfer bt709, matrix "
                         "bt709"))
        << avi.errors;
    const Outcome y4m = Venthra("tagged.mkv -o tagged-out.y4m");
    EXPECT_TRUE(Contains(y4m.errors, "2 chapters")) << y4m.errors;
    EXPECT_TRUE(Contains(y4m.errors, "the colour tags (primaries bt709")) << y4m.errors;
    EXPECT_FALSE(Contains(y4m.errors, "language")) << "the sound is left out already";
}

}  // namespace
