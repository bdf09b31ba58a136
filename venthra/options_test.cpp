#include "venthra/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/descriptor.h"

namespace venthra {
namespace {

ParseResult Parse(std::vector<const char*> args, Options* options) {
    args.insert(args.begin(), "venthra");
    return ParseOptions(static_cast<int>(args.size()), args.data(), options);
}

// The options and the descriptor come from one table; both must show the same numbers.
TEST(OptionTable, DefaultsAndRangesMatchTheDescriptor) {
    const FilterDescriptor* descriptor = ModuleDescriptor();
    ASSERT_EQ(descriptor->trackCount, kTrackCount);
    ASSERT_EQ(descriptor->checkCount, kCheckCount);
    Options options;
    ASSERT_TRUE(Parse({"in.mkv", "-o", "out.mkv"}, &options).ok);
    for (int i = 0; i < kTrackCount; ++i) {
        SCOPED_TRACE(kTracks[i].option);
        EXPECT_EQ(options.tracks[i], descriptor->trackDefaults[i]);
        const std::string name = std::string("--") + kTracks[i].option;
        const std::string low = std::to_string(descriptor->trackMinimums[i]);
        const std::string high = std::to_string(descriptor->trackMaximums[i]);
        const std::string below = std::to_string(descriptor->trackMinimums[i] - 1);
        const std::string above = std::to_string(descriptor->trackMaximums[i] + 1);
        Options lowest, highest;
        ASSERT_TRUE(Parse({name.c_str(), low.c_str(), "in", "-o", "o.mkv"}, &lowest).ok);
        EXPECT_EQ(lowest.tracks[i], descriptor->trackMinimums[i]);
        ASSERT_TRUE(Parse({name.c_str(), high.c_str(), "in", "-o", "o.mkv"}, &highest).ok);
        EXPECT_EQ(highest.tracks[i], descriptor->trackMaximums[i]);
        for (const std::string& outside : {below, above}) {
            Options bad;
            const ParseResult r = Parse({name.c_str(), outside.c_str(), "in", "-o", "o"}, &bad);
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(low + " to " + high), std::string::npos) << r.error;
        }
    }
    for (int i = 0; i < kCheckCount; ++i) {
        SCOPED_TRACE(kChecks[i].option);
        EXPECT_EQ(options.checks[i], descriptor->checkDefaults[i]);
        const std::string on = std::string("--") + kChecks[i].option;
        const std::string off = std::string("--no-") + kChecks[i].option;
        Options switchedOff, switchedOn;
        ASSERT_TRUE(Parse({off.c_str(), "in", "-o", "o"}, &switchedOff).ok);
        EXPECT_EQ(switchedOff.checks[i], 0);
        ASSERT_TRUE(Parse({off.c_str(), on.c_str(), "in", "-o", "o"}, &switchedOn).ok);
        EXPECT_EQ(switchedOn.checks[i], 1);
    }
}

TEST(OptionTable, HelpNamesEveryOptionWithItsRange) {
    // Joined back into single lines, as the wrapping may break anywhere.
    std::string help = HelpText();
    for (size_t at = help.find("\n      "); at != std::string::npos;
         at = help.find("\n      ", at)) {
        help.replace(at, 7, " ");
    }
    for (const TrackSetting& t : kTracks) {
        EXPECT_NE(help.find(std::string("--") + t.option + " N"), std::string::npos);
        EXPECT_NE(
            help.find("Range " + std::to_string(t.minimum) + " to " + std::to_string(t.maximum) +
                      ", default " + std::to_string(t.defaultValue)),
            std::string::npos)
            << t.option;
    }
    for (const CheckSetting& c : kChecks) {
        EXPECT_NE(help.find(std::string("--no-") + c.option), std::string::npos);
    }
}

TEST(Options, ValuesInEitherSpelling) {
    Options options;
    const ParseResult r =
        Parse({"--dot-threshold=7", "--threads", "3", "--kernels=scalar", "--preview", "12:p.png",
               "--codec", "libx264", "--codec-opt", "crf=0", "-q", "-", "-o", "-"},
              &options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(options.tracks[track::dotThreshold], 7);
    EXPECT_EQ(options.threads, 3);
    EXPECT_EQ(options.kernels, KernelChoice::scalar);
    EXPECT_TRUE(options.preview.wanted);
    EXPECT_EQ(options.preview.frame, 12);
    EXPECT_EQ(options.preview.path, "p.png");
    EXPECT_EQ(options.codec, "libx264");
    EXPECT_EQ(options.codecOptions, std::vector<std::string>{"crf=0"});
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.input, "-");
    EXPECT_EQ(options.output, "-");
}

TEST(Options, UsageErrors) {
    const std::vector<std::vector<const char*>> cases = {
        {"in.mkv"},                                       // no output
        {"-o", "out.mkv"},                                // no input
        {"a.mkv", "b.mkv", "-o", "c.mkv"},                // two inputs
        {"--spatial-threshold", "abc", "in", "-o", "o"},  // not a number
        {"--spatial-threshold", "12x", "in", "-o", "o"},  // trailing junk
        {"--threads", "0", "in", "-o", "o"},
        {"--kernels", "avx", "in", "-o", "o"},
        {"--preview", "12", "in"},  // no file
        {"--preview", "x:p.png", "in"},
        {"--codec-opt", "novalue", "in", "-o", "o"},
        {"--keyframes", "1,x", "in", "-o", "o"},
        {"--keyframes", "-3", "in", "-o", "o"},
        {"--show-range=1", "in", "-o", "o"},  // switches take no value
        {"--frobnicate", "in", "-o", "o"},
        {"--dot-threshold"},  // value missing
    };
    for (const auto& args : cases) {
        Options options;
        const ParseResult r = Parse(args, &options);
        std::string line;
        for (const char* a : args) line += std::string(a) + " ";
        EXPECT_FALSE(r.ok) << line;
        EXPECT_FALSE(r.error.empty()) << line;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << line;
    }
}

TEST(Options, KeyFramesFromListAndFile) {
    std::vector<int64_t> frames;
    ASSERT_TRUE(ParseKeyFrameList("30, 0,7,30", &frames).ok);
    EXPECT_EQ(frames, (std::vector<int64_t>{0, 7, 30}));

    char path[] = "/tmp/venthra-keyframes-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    std::fputs("12\n\n 4 \n100\n", file);
    std::fclose(file);
    frames.clear();
    ASSERT_TRUE(ParseKeyFrameList(std::string("@") + path, &frames).ok);
    EXPECT_EQ(frames, (std::vector<int64_t>{4, 12, 100}));
    std::remove(path);
    EXPECT_FALSE(ParseKeyFrameList("@/nonexistent/keys.txt", &frames).ok);
}

TEST(Options, KernelLevels) {
    ProcessorLevel level = LevelSse;
    ASSERT_TRUE(ResolveKernelLevel(KernelChoice::scalar, &level).ok);
    EXPECT_EQ(level, LevelScalar);
    ASSERT_TRUE(ResolveKernelLevel(KernelChoice::automatic, &level).ok);
    EXPECT_EQ(level, ChooseProcessorLevel());
    // A level is accepted exactly when this processor can run it.
    EXPECT_EQ(ResolveKernelLevel(KernelChoice::threeDNow, &level).ok, ProcessorCanRun(Level3DNow));
    EXPECT_EQ(ResolveKernelLevel(KernelChoice::sse, &level).ok, ProcessorCanRun(LevelSse));
}

}  // namespace
}  // namespace venthra
