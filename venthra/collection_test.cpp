// Runs the built program over collections (-O) and over pieces of one capture (--frames).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/program_harness.h"
#include "venthra/decoded_video.h"

namespace {

using venthra::testing::Contains;
using venthra::testing::Exists;
using venthra::testing::ReadFile;
using Result = venthra::testing::ScriptRun;

// Three small clips, made once per test run: two good ones in different directories and a
// file that is no video at all.
const bool kClips = venthra::testing::DeclareSharedScript(
    "mkdir day1 day2 && "
    "ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 12 -pix_fmt "
    "yuv420p day1/a.y4m && "
    "ffmpeg -v error -f lavfi -i testsrc2=size=80x40:rate=25 -frames:v 5 -pix_fmt "
    "yuv420p day2/c.y4m && "
    "echo 'not a video' > day2/bad.avi");

class CollectionTest : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite() {
        dir = venthra::testing::MakeTestDirectory("venthra-collection-test");
        ASSERT_NE(dir, "");
        const Result r = venthra::testing::MakeSharedInputs(dir);
        ASSERT_EQ(r.status, 0) << r.errors;
    }
    static void TearDownTestSuite() { venthra::testing::RemoveTestDirectory(dir); }

    static std::string Path(const std::string& name) { return dir + "/" + name; }

    // Runs a bash command line in the test directory, the status a pipe's first failure.
    static Result Shell(const std::string& command) {
        return venthra::testing::RunScript(dir, "set -o pipefail\n" + command);
    }

    static Result Venthra(const std::string& arguments) {
        return Shell("$V --quiet --threads 2 " + arguments);
    }

    // Decoded frames with their timestamps as the file states them, one digest per line.
    static std::string Hashes(const std::string& name) {
        const venthra::testing::DecodedVideo video = venthra::testing::DecodeVideo(Path(name));
        EXPECT_EQ(video.error, "") << name;
        const std::vector<std::string> digests = venthra::testing::Lines(video.Digests());
        std::string lines;
        for (size_t i = 0; i < digests.size(); ++i) {
            lines += std::to_string(video.frames[i].pts) + "," + digests[i] + "\n";
        }
        return lines;
    }

    static int64_t Modified(const std::string& name) {
        struct stat info {};
        EXPECT_EQ(stat(Path(name).c_str(), &info), 0) << name;
        return int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    }
};

std::string CollectionTest::dir;

// One bad file among good ones: the others are done and match a run of their own, the table
// says what became of each, the status is a failure; a second run redoes nothing, -y redoes all.
TEST_F(CollectionTest, BadFileFailsAloneAndARunAgainResumes) {
    Shell("rm -rf out single.mkv");
    const std::string inputs = "day1/a.y4m day2/bad.avi day2/c.y4m";
    Result r = Venthra(inputs + " -O out/sub");  // made with its parent
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "[1/3] day1/a.y4m: done, 12 frames")) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "venthra: day2/bad.avi: ")) << r.errors;  // the cause, named
    EXPECT_TRUE(Contains(r.errors, "[2/3] day2/bad.avi: FAILED")) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "FAILED   day2/bad.avi -> out/sub/bad.mkv")) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "3 inputs: 2 done, 0 skipped (output already there), 1 failed"))
        << r.errors;
    EXPECT_FALSE(Exists(Path("out/sub/bad.mkv")));
    ASSERT_EQ(Venthra("day1/a.y4m -o single.mkv").status, 0);
    EXPECT_TRUE(ReadFile(Path("out/sub/a.mkv")) == ReadFile(Path("single.mkv")));
    ASSERT_TRUE(Exists(Path("out/sub/c.mkv")));

    const auto before = Modified("out/sub/a.mkv");
    r = Venthra(inputs + " -O out/sub");
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "[1/3] day1/a.y4m: skipped")) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "[3/3] day2/c.y4m: skipped")) << r.errors;
    EXPECT_EQ(Modified("out/sub/a.mkv"), before);

    r = Venthra("day1/a.y4m day2/c.y4m -O out/sub");  // all there: a success with nothing to do
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "2 inputs: 0 done, 2 skipped")) << r.errors;

    r = Venthra("-y day1/a.y4m day2/c.y4m -O out/sub --format nut");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(Exists(Path("out/sub/a.nut")));
    r = Venthra("-y day1/a.y4m -O out/sub");
    EXPECT_TRUE(Contains(r.errors, "1 input: 1 done")) << r.errors;
    EXPECT_NE(Modified("out/sub/a.mkv"), before);
}

TEST_F(CollectionTest, RefusalsBeforeAnythingStarts) {
    Shell("rm -rf refused && mkdir -p other && cp day2/c.y4m other/a.y4m");
    const Result r = Venthra("day1/a.y4m other/a.y4m -O refused");
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "day1/a.y4m and other/a.y4m")) << r.errors;
    EXPECT_FALSE(Exists(Path("refused")));
}

// An input that is its own output fails, and only that file.
TEST_F(CollectionTest, InputIsNeverItsOwnOutput) {
    Shell("rm -rf self && mkdir self && cp day2/c.y4m self/c.y4m");
    const std::string before = ReadFile(Path("self/c.y4m"));
    const Result r = Venthra("-y self/c.y4m day1/a.y4m -O self --format y4m");
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_TRUE(Contains(r.errors, "is the input itself")) << r.errors;
    EXPECT_TRUE(ReadFile(Path("self/c.y4m")) == before);
    EXPECT_TRUE(Exists(Path("self/a.y4m")));
}

// Pieces of one capture, each made in its own run and joined without re-encoding, decode to the
// frames and timestamps of one whole run: the frames next to each cut are read as neighbours,
// and frames keep their numbers for the key-frame gate. One case per setting, so that they run
// side by side.
class PiecesTest : public CollectionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PiecesTest, JoinIntoTheWholeRun) {
    const std::string common = std::string(GetParam()) + " -y day1/a.y4m";
    ASSERT_EQ(Venthra(common + " -o whole.mkv").status, 0);
    const char* const ranges[] = {"0-3", "4-8", "9-"};
    std::string list;
    for (int i = 0; i < 3; ++i) {
        const std::string piece = "piece" + std::to_string(i) + ".mkv";
        const Result r = Venthra(common + " --frames " + ranges[i] + " -o " + piece);
        ASSERT_EQ(r.status, 0) << r.errors;
        list += "file '" + piece + "'\n";
    }
    std::ofstream(Path("pieces.txt")) << list;
    const Result joined = Shell("ffmpeg -v error -y -f concat -i pieces.txt -c copy joined.mkv");
    ASSERT_EQ(joined.status, 0) << joined.errors;
    EXPECT_EQ(Hashes("joined.mkv"), Hashes("whole.mkv"));
}

INSTANTIATE_TEST_SUITE_P(Settings, PiecesTest,
                         ::testing::Values("", "--temporal",
                                           "--temporal --keyframe-window 2 --keyframes 3,4,9"));

// One frame from the middle, written on the writer thread (one worker) into Y4M: the same bytes
// as that frame of the whole run.
TEST_F(CollectionTest, OneFramePieceIsThatFrameOfTheWholeRun) {
    ASSERT_EQ(Venthra("--temporal -y day1/a.y4m -o whole.y4m").status, 0);
    ASSERT_EQ(Venthra("--temporal -y --threads 1 --frames 5-5 day1/a.y4m -o five.y4m").status, 0);
    const std::string whole = Hashes("whole.y4m");
    const std::string five = Hashes("five.y4m");
    ASSERT_FALSE(five.empty());
    EXPECT_TRUE(Contains(whole, five.substr(five.rfind(','))));
}

TEST_F(CollectionTest, RangesPastTheEndFailWithNothingWritten) {
    for (const char* range : {"12-", "3-12", "20-30"}) {
        Shell("rm -f late.mkv");
        const Result r = Venthra(std::string("--frames ") + range + " day1/a.y4m -o late.mkv");
        EXPECT_EQ(r.status, 1) << range;
        EXPECT_TRUE(Contains(r.errors, "past the end of the input (12 frames")) << r.errors;
        EXPECT_FALSE(Exists(Path("late.mkv"))) << range;
    }
}

}  // namespace
