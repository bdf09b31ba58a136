// Cut and damaged captures through the built program: a file that ends inside a frame fails in
// every container, keeping exactly the whole frames before the cut beside the output; damage the
// decoder conceals is counted on the frames that really differ from an undamaged decode, and
// --strict stops before the first of them; a preview past the end costs no filtering; temporary
// files of killed runs are cleared. The clips are made once per test run, with the ffmpeg
// program, and the truth each check compares with (which frames differ) comes from FFmpeg's own
// decoding, in the test's process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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
using venthra::testing::ReadFile;
using venthra::testing::WriteFile;
using Outcome = venthra::testing::ScriptRun;

std::vector<std::string> Lines(const std::string& text) {
    return venthra::testing::Lines(text, true);
}

// A DV frame of 625-line video is always this long.
constexpr long kPalDvFrameBytes = 144000;

// The clips every case reads, made once per test run. Each cut ends inside a frame: a DV file
// 1000 bytes into its eighth frame, the others a little past half their length.
const std::string kLavfi = "ffmpeg -v error -y -f lavfi -i testsrc=size=";
const bool kClips = venthra::testing::DeclareSharedScript(
    kLavfi + "720x576:rate=25 -frames:v 12 -target pal-dv whole.dv && " + kLavfi +
    "96x64:rate=25 -frames:v 12 -pix_fmt yuv420p -c:v ffv1 whole.mkv && " + kLavfi +
    "96x64:rate=25 -frames:v 12 -pix_fmt yuv422p -c:v huffyuv whole.avi && " + kLavfi +
    "96x64:rate=25 -frames:v 12 -pix_fmt yuv420p -c:v mpeg4 -g 1 -q:v 2 -movflags "
    "+faststart "
    "whole.mp4 && "
    "head -c " +
    std::to_string(7 * kPalDvFrameBytes + 1000) +
    " whole.dv > cut.dv && "
    "for f in mkv avi mp4; do head -c $(( $(stat -c %s whole.$f) * 55 / 100 )) "
    "whole.$f "
    "> cut.$f; done && "
    // MPEG-2 with B-frames: a damaged reference frame changes the B-frames shown
    // before it too.
    "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 40 -c:v "
    "mpeg2video -g 12 -bf 2 -b:v 2M whole.ts && "
    // Dropouts, as a worn tape gives them: two stretches of a DV file overwritten with
    // bytes that look like coded data (taken from the MPEG-2 stream).
    "cp whole.dv dropouts.dv && for frame in 3 8; do tail -c +20000 whole.ts | head -c "
    "3000 | dd of=dropouts.dv bs=1 seek=$(( frame * " +
    std::to_string(kPalDvFrameBytes) + " + 60000 )) conv=notrunc status=none; done");

class DamagedInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = venthra::testing::MakeTestDirectory("venthra-damaged-input");
        ASSERT_NE(dir_, "");
        const Outcome made = venthra::testing::MakeSharedInputs(dir_);
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    static void TearDownTestSuite() { venthra::testing::RemoveTestDirectory(dir_); }

    static std::string Path(const std::string& name) { return dir_ + "/" + name; }
    static bool Exists(const std::string& name) { return venthra::testing::Exists(Path(name)); }

    // Runs a bash script in the test directory, $V standing for the built program.
    static Outcome Run(const std::string& script) {
        return venthra::testing::RunScript(dir_, script);
    }

    // A digest of every decoded video frame, in order; the decoder conceals damage as it
    // does for ffmpeg.
    static std::vector<std::string> FrameDigests(const std::string& name) {
        const venthra::testing::DecodedVideo video = venthra::testing::DecodeVideo(Path(name));
        EXPECT_FALSE(video.frames.empty()) << name << ": " << video.error;
        return Lines(video.Digests());
    }

    // Frames (numbered from 0) whose decoded pictures differ between two decodes of a clip.
    static std::vector<int> DifferingFrames(const std::string& a, const std::string& b) {
        const std::vector<std::string> first = FrameDigests(a);
        const std::vector<std::string> second = FrameDigests(b);
        EXPECT_EQ(first.size(), second.size());
        std::vector<int> differing;
        for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
            if (first[i] != second[i]) differing.push_back(static_cast<int>(i));
        }
        return differing;
    }

    static void ExpectOneLine(const Outcome& r, int status) {
        EXPECT_EQ(r.status, status) << r.errors;
        EXPECT_EQ(r.errors.rfind("venthra: ", 0), 0u) << r.errors;
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << "one line: " << r.errors;
    }

    static std::string dir_;
};

std::string DamagedInputTest::dir_;

// Cut inside a frame, in each container: status 1, one line naming the kept file, and that
// file holds the frames a whole run gives, up to the cut, and not the partial frame. The passes
// are off, so that the last frame kept, which has no successor, comes out as the whole run's.
TEST_F(DamagedInputTest, CutFilesKeepTheWholeFramesBeforeTheCut) {
    struct Case {
        const char* container;
        int wholeFrames;  // -1: between 1 and 11, as the container's layout puts the cut
    };
    const Case cases[] = {{"dv", 7}, {"mkv", -1}, {"avi", -1}, {"mp4", -1}};
    for (const Case& c : cases) {
        const std::string ext = c.container;
        SCOPED_TRACE(ext);
        Run("rm -f cut-out* full.y4m");
        const std::string run = "$V --quiet --threads 2 --no-horizontal --no-vertical ";
        ASSERT_EQ(Run(run + "whole." + ext + " -o full.y4m").status, 0);
        const Outcome cut = Run(run + "cut." + ext + " -o cut-out.y4m");
        ExpectOneLine(cut, 1);
        EXPECT_TRUE(Contains(cut.errors, "truncated")) << cut.errors;
        EXPECT_FALSE(Exists("cut-out.y4m"));
        const std::vector<std::string> kept =
            Lines(Run("ls cut-out.incomplete-*-frames.y4m > kept.txt").status == 0
                      ? ReadFile(Path("kept.txt"))
                      : "");
        ASSERT_EQ(kept.size(), 1u) << cut.errors;
        EXPECT_TRUE(Contains(cut.errors, kept[0])) << cut.errors;
        const std::vector<std::string> full = FrameDigests("full.y4m");
        const std::vector<std::string> whole = FrameDigests(kept[0]);
        if (c.wholeFrames >= 0) {
            EXPECT_EQ(static_cast<int>(whole.size()), c.wholeFrames);
        } else {
            EXPECT_GE(whole.size(), 1u);
            EXPECT_LT(whole.size(), full.size());
        }
        EXPECT_TRUE(Contains(kept[0], "incomplete-" + std::to_string(whole.size()) + "-frames"));
        for (size_t i = 0; i < whole.size() && i < full.size(); ++i) {
            EXPECT_EQ(whole[i], full[i]) << "frame " << i;
        }
    }
}

// Bytes overwritten in two DV frames: the decoder conceals them without marking the frames, and
// says so only in its log. The closing line names exactly the frames that differ from the
// undamaged decode; --strict stops before the first and keeps the frames before it.
TEST_F(DamagedInputTest, DvDropoutsAreCountedOnTheFramesTheyChange) {
    const std::vector<int> differing = DifferingFrames("whole.dv", "dropouts.dv");
    ASSERT_EQ(differing, (std::vector<int>{3, 8}));
    const Outcome run = Run("$V --quiet --threads 2 dropouts.dv -o dropouts.y4m");
    ExpectOneLine(run, 0);
    EXPECT_TRUE(Contains(run.errors, "2 frames were damaged")) << run.errors;
    EXPECT_TRUE(Contains(run.errors, "(frames 3, 8)")) << run.errors;
    EXPECT_EQ(FrameDigests("dropouts.y4m").size(), 12u);

    const Outcome strict = Run("$V --quiet --strict --threads 2 dropouts.dv -o strict.y4m");
    ExpectOneLine(strict, 1);
    EXPECT_TRUE(Contains(strict.errors, "frame 3")) << strict.errors;
    EXPECT_EQ(FrameDigests("strict.incomplete-3-frames.y4m").size(), 3u);
}

// One reference frame damaged in an MPEG-2 stream with B-frames: the B-frames shown before it
// are decoded after it and differ too. The line names the damaged frame in display order, and
// --strict keeps exactly the frames that are the same as in an undamaged decode.
TEST_F(DamagedInputTest, DamageInAReferenceFrameIsPlacedInDisplayOrder) {
    // The middle of the third P-frame's packet; the stream has no other stream to hit.
    const Outcome made = Run(
        "at=$(ffprobe -v quiet -select_streams v -show_entries frame=pict_type,pkt_pos,pkt_size "
        "-of compact=p=0 whole.ts | tr '|=' '  ' | awk '{ for (i = 1; i < NF; i += 2) v[$i] = "
        "$(i + 1) } v[\"pict_type\"] == \"P\" && ++p == 3 { print v[\"pkt_pos\"] + "
        "int(v[\"pkt_size\"] / 2); exit }') && cp whole.ts damaged.ts && "
        "printf '\\336\\255\\276\\357\\0\\21\\42\\63\\104\\125\\146\\167' | "
        "dd of=damaged.ts bs=1 seek=$at conv=notrunc status=none");
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::vector<int> differing = DifferingFrames("whole.ts", "damaged.ts");
    ASSERT_FALSE(differing.empty());
    const int first = differing.front();

    const Outcome run = Run("$V --quiet --threads 2 damaged.ts -o damaged.y4m");
    ExpectOneLine(run, 0);
    EXPECT_TRUE(Contains(run.errors, "1 frame was damaged")) << run.errors;
    EXPECT_TRUE(Contains(run.errors, "predicted from them")) << run.errors;

    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        Run("rm -f strict*");
        const Outcome strict = Run(std::string("$V --quiet --strict --threads ") + threads +
                                   " damaged.ts -o strict.y4m");
        ExpectOneLine(strict, 1);
        EXPECT_TRUE(Contains(strict.errors, "frame " + std::to_string(first) + ":"))
            << strict.errors;
        const std::vector<std::string> kept =
            FrameDigests("strict.incomplete-" + std::to_string(first) + "-frames.y4m");
        EXPECT_EQ(static_cast<int>(kept.size()), first);
    }
}

// The closing line tells what kind of trouble there was: a whole DV file has only FFmpeg's note
// that its duration was estimated, which is no damage.
TEST_F(DamagedInputTest, NotesAboutTheContainerAreNotDamage) {
    const Outcome run = Run("$V --threads 2 whole.dv -o whole.y4m");
    ExpectOneLine(run, 0);
    EXPECT_TRUE(Contains(run.errors, "no frame was damaged or missing")) << run.errors;
    EXPECT_TRUE(Contains(run.errors, "Estimating duration")) << run.errors;
}

// A preview past the end, where the file tells its length, fails before any frame is filtered
// and leaves no output; on a pipe, whose length nobody knows before its end, the finished output
// is kept and the missing preview is the failure.
TEST_F(DamagedInputTest, PreviewPastTheEndCostsNoFinishedRun) {
    for (const char* input : {"whole.mkv", "whole.avi", "whole.mp4", "whole.dv", "whole.ts"}) {
        SCOPED_TRACE(input);
        Run("rm -f past*");
        const Outcome r = Run(std::string("$V --quiet --threads 2 --preview 5,60:past.png ") +
                              input + " -o past.mkv");
        ExpectOneLine(r, 1);
        EXPECT_TRUE(Contains(r.errors, "frame 60 is past the end")) << r.errors;
        EXPECT_TRUE(Contains(r.errors, "nothing was filtered")) << r.errors;
        EXPECT_FALSE(Exists("past.mkv"));
        EXPECT_FALSE(Exists("past-5.png"));
    }
    Run("rm -f past*");
    const Outcome piped =
        Run("ffmpeg -v error -i whole.mkv -f yuv4mpegpipe - | $V --quiet --threads 2 --preview "
            "5,60:past.png - -o past.mkv");
    ExpectOneLine(piped, 1);
    EXPECT_TRUE(Contains(piped.errors, "frame 60 is past the end")) << piped.errors;
    EXPECT_TRUE(Contains(piped.errors, "past.mkv is complete")) << piped.errors;
    EXPECT_EQ(FrameDigests("past.mkv").size(), 12u);
    EXPECT_TRUE(Exists("past-5.png"));
}

// A run killed with SIGKILL cannot remove its temporary file. A later run beside it removes
// those of processes that are gone, and says so, and leaves a live run's file and any file not
// named as venthra names them.
TEST_F(DamagedInputTest, TemporaryFilesOfKilledRunsAreRemoved) {
    const Outcome made =
        Run("mkdir -p temp && cd temp && gone=$(sh -c 'echo $$') && "
            "echo partial > .old.mkv.venthra-$gone.partial && "
            "echo partial > .live.mkv.venthra-" +
            std::to_string(getpid()) +
            ".partial && echo mine > .notes.partial && echo mine > .old.mkv.venthra-x1.partial && "
            "echo $gone > gone.txt");
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::string gone = Lines(ReadFile(Path("temp/gone.txt"))).at(0);
    const Outcome r = Run("$V --threads 2 whole.mkv -o temp/out.mkv");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "removed temp/.old.mkv.venthra-" + gone + ".partial"))
        << r.errors;
    EXPECT_FALSE(Exists("temp/.old.mkv.venthra-" + gone + ".partial"));
    EXPECT_TRUE(Exists("temp/.live.mkv.venthra-" + std::to_string(getpid()) + ".partial"));
    EXPECT_TRUE(Exists("temp/.notes.partial"));
    EXPECT_TRUE(Exists("temp/.old.mkv.venthra-x1.partial"));
    EXPECT_TRUE(Exists("temp/out.mkv"));
}

// Command lines the input's content plays no part in: each is settled with the status and line
// it calls for.
TEST_F(DamagedInputTest, SmallRefusalsAndAcceptances) {
    struct Case {
        const char* arguments;
        int status;
        const char* said;  // nullptr: nothing on stderr
    };
    const Case cases[] = {
        {"--dot-threshold 99999999999999999999 whole.mkv -o o.mkv", 2, "outside the range 0 to 10"},
        {"--range-top 99999999999999999999 whole.mkv -o o.mkv", 2, "too large"},
        {"--preview 99999999999999999999:p.png whole.mkv", 2, "too large"},
        {"--keyframes 99999999999999999999 --keyframe-window 2 whole.mkv -o o.mkv", 2, "too large"},
        {"--codec nosuch whole.mkv -o o.mkv", 2, "nosuch"},
        {"--preview 3:p.jpg whole.mkv", 2, "name it .png"},
        {"--preview 3:P.PNG whole.mkv", 0, nullptr},
        {"whole.mkv -o /dev/null", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome r = Run(std::string("$V --quiet --threads 2 ") + c.arguments);
        if (c.said == nullptr) {
            EXPECT_EQ(r.status, c.status) << r.errors;
            EXPECT_EQ(r.errors, "");
        } else {
            ExpectOneLine(r, c.status);
            EXPECT_TRUE(Contains(r.errors, c.said)) << r.errors;
        }
    }
    EXPECT_FALSE(Exists("p.jpg"));
    EXPECT_TRUE(Exists("P.PNG"));
}

}  // namespace
