/*
 * Exercises the command-line parser and its helpers through gtest: each test builds an argument
 * list, runs it through Parse into a fresh Options, and checks either the fields filled in or that
 * the list is refused with a one-line error. The first two tests tie the option tables kTracks and
 * kChecks to the module descriptor and to the help text, so defaults, limits and names cannot
 * drift apart. Later tests cover both value spellings, usage errors, frame ranges, multi-input
 * collections, key-frame lists and files, preview file names, the picture region resolved against
 * a frame size, and the choice of processor kernels.
 */
#include "venthra/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/descriptor.h"

namespace venthra {
namespace {

// Puts a program name in front so the list has argv's shape, with the real arguments from index 1;
// args is taken by value, so the caller's list is left as it was, and args.data() stays valid for
// the whole call.
ParseResult Parse(std::vector<const char*> args, Options* options) {
    args.insert(args.begin(), "venthra");
    return ParseOptions(static_cast<int>(args.size()), args.data(), options);
}

// The options and the descriptor come from one table; both must show the same numbers.
TEST(OptionTable, DefaultsAndRangesMatchTheDescriptor) {
    // The counts are asserted before the loops, because both loops index the descriptor's default,
    // minimum and maximum arrays with the table's own indices.
    const FilterDescriptor* descriptor = ModuleDescriptor();
    ASSERT_EQ(descriptor->trackCount, kTrackCount);
    ASSERT_EQ(descriptor->checkCount, kCheckCount);
    Options options;
    // One minimal valid command gives the defaults that every track and check is compared with
    // below.
    ASSERT_TRUE(Parse({"in.mkv", "-o", "out.mkv"}, &options).ok);
    for (int i = 0; i < kTrackCount; ++i) {
        SCOPED_TRACE(kTracks[i].option);
        EXPECT_EQ(options.tracks[i], descriptor->trackDefaults[i]);
        const std::string name = std::string("--") + kTracks[i].option;
        const std::string low = std::to_string(descriptor->trackMinimums[i]);
        const std::string high = std::to_string(descriptor->trackMaximums[i]);
        // One step past each limit: a minimum of 0 gives "-1" and a maximum of 255 gives "256",
        // and both must be refused.
        const std::string below = std::to_string(descriptor->trackMinimums[i] - 1);
        const std::string above = std::to_string(descriptor->trackMaximums[i] + 1);
        Options lowest, highest;
        // Every run passes --keyframes 0, since a track such as --keyframe-window is refused
        // without key frames; with them, any in-range value of any track parses.
        ASSERT_TRUE(
            Parse({name.c_str(), low.c_str(), "--keyframes", "0", "in", "-o", "o.mkv"}, &lowest)
                .ok);
        EXPECT_EQ(lowest.tracks[i], descriptor->trackMinimums[i]);
        ASSERT_TRUE(
            Parse({name.c_str(), high.c_str(), "--keyframes", "0", "in", "-o", "o.mkv"}, &highest)
                .ok);
        EXPECT_EQ(highest.tracks[i], descriptor->trackMaximums[i]);
        // Every index from track::rangeTop to track::rangeRight counts as a region track, whose
        // upper limit depends on the frame and not on the table.
        const bool region = i >= track::rangeTop && i <= track::rangeRight;
        for (const std::string& outside : {below, above}) {
            Options bad;
            const ParseResult r =
                Parse({name.c_str(), outside.c_str(), "--keyframes", "0", "in", "-o", "o"}, &bad);
            // A region value below its minimum is still refused at parse time; only the value
            // above the maximum passes here.
            if (region && outside == above) {
                // A region is checked against the frame once the input is open.
                EXPECT_TRUE(r.ok) << r.error;
                continue;
            }
            EXPECT_FALSE(r.ok);
            // Only non-region tracks are held to the "low to high" wording; a region's message
            // names limits taken from the frame instead.
            if (!region) {
                EXPECT_NE(r.error.find(low + " to " + high), std::string::npos) << r.error;
            }
        }
    }
    // Each check is a switch with a plain form and a --no- form and takes no value.
    for (int i = 0; i < kCheckCount; ++i) {
        SCOPED_TRACE(kChecks[i].option);
        EXPECT_EQ(options.checks[i], descriptor->checkDefaults[i]);
        const std::string on = std::string("--") + kChecks[i].option;
        const std::string off = std::string("--no-") + kChecks[i].option;
        Options switchedOff, switchedOn;
        ASSERT_TRUE(Parse({off.c_str(), "in", "-o", "o"}, &switchedOff).ok);
        EXPECT_EQ(switchedOff.checks[i], 0);
        // When both forms are given the later one wins, so --no-X followed by --X ends with the
        // check on.
        ASSERT_TRUE(Parse({off.c_str(), on.c_str(), "in", "-o", "o"}, &switchedOn).ok);
        EXPECT_EQ(switchedOn.checks[i], 1);
    }
}

// Every track must appear as "--name N" in the help, every check as "--no-name", and every track
// outside the region also with its range and default in one fixed phrase.
TEST(OptionTable, HelpNamesEveryOptionWithItsRange) {
    // Joined back into single lines, as the wrapping may break anywhere.
    std::string help = HelpText();
    // A wrapped line continues after a newline and six spaces; those seven characters become one
    // space, so "Range 0 to\n      255" reads "Range 0 to 255" and the phrases below match
    // wherever the wrap fell.
    for (size_t at = help.find("\n      "); at != std::string::npos;
         at = help.find("\n      ", at)) {
        help.replace(at, 7, " ");
    }
    for (const TrackSetting& t : kTracks) {
        EXPECT_NE(help.find(std::string("--") + t.option + " N"), std::string::npos);
        // A prefix test: rfind at position 0 matches only names beginning with "range-".
        if (std::string(t.option).rfind("range-", 0) == 0) continue;  // the frame sets these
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

// Values are given both as "--name=value" and as "--name value", and "-" stands for stdin as input
// and stdout as output.
TEST(Options, ValuesInEitherSpelling) {
    Options options;
    const ParseResult r =
        Parse({"--dot-threshold=7", "--threads", "3", "--kernels=scalar", "--preview", "12:p.png",
               "--codec", "libx264", "--codec-opt", "crf=0", "-q", "-", "-o", "-"},
              &options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(options.tracks[track::dotThreshold], 7);
    EXPECT_EQ(options.threads, 3);
    EXPECT_FALSE(options.kernels.automatic);
    EXPECT_EQ(options.kernels.level, LevelScalar);
    EXPECT_TRUE(options.preview.wanted);
    // The preview value splits at the colon into a frame list before it and a PNG path after it.
    EXPECT_EQ(options.preview.frames, std::vector<int64_t>{12});
    EXPECT_EQ(options.preview.path, "p.png");
    EXPECT_EQ(options.codec, "libx264");
    EXPECT_EQ(options.codecOptions, std::vector<std::string>{"crf=0"});
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.input, "-");
    EXPECT_EQ(options.output, "-");
}

// Each list must be refused with a message that is non-empty and a single line, so it can be
// printed as one line of usage error.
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
        {"--preview", "3,,4:p.png", "in"},
        {"--preview", ":p.png", "in"},
        {"--preview", "3:-", "in"},  // a PNG is a file, not a stream
        {"--range-top", "-1", "in", "-o", "o"},
        {"--keyframe-window", "2", "in", "-o", "o"},  // no key frames to open the gate
        {"--codec-opt", "novalue", "in", "-o", "o"},
        {"--keyframes", "1,x", "in", "-o", "o"},
        {"--keyframes", "-3", "in", "-o", "o"},
        {"--show-range=1", "in", "-o", "o"},  // switches take no value
        {"--frobnicate", "in", "-o", "o"},
        {"--dot-threshold"},                                 // value missing
        {"a.mkv", "b.mkv", "-O", "out", "-o", "c.mkv"},      // one output and a directory
        {"a.mkv", "-", "-O", "out"},                         // stdin in a collection
        {"a.mkv", "-O", "out", "--preview", "3:p.png"},      // whose preview?
        {"a.mkv", "-o", "b.mkv", "--format", "avi"},         // -o names its own container
        {"a.mkv", "-O", "out", "--format", "nosuchformat"},  // not an extension FFmpeg writes
        {"a.mkv", "-O"},                                     // directory missing
        {"--frames", "5-3", "in", "-o", "o"},                // backwards
        {"--frames", "5", "in", "-o", "o"},                  // not a range
        {"--frames", "-5", "in", "-o", "o"},
        {"--frames", "a-b", "in", "-o", "o"},
        {"--frames", "2-+4", "in", "-o", "o"},
        {"--frames", "3-4", "--preview", "3:p.png", "in", "-o", "o"},
    };
    for (const auto& args : cases) {
        Options options;
        const ParseResult r = Parse(args, &options);
        std::string line;
        // The arguments are joined with spaces so a failing case names the command that let it
        // through.
        for (const char* a : args) line += std::string(a) + " ";
        EXPECT_FALSE(r.ok) << line;
        EXPECT_FALSE(r.error.empty()) << line;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << line;
    }
}

// "A-B" gives an inclusive range of frames; an open end such as "100-" gives lastFrame -1.
TEST(Options, FrameRanges) {
    struct Case {
        const char* text;
        int64_t first, last;
    };
    const Case cases[] = {{"0-0", 0, 0}, {"0-99", 0, 99}, {"100-", 100, -1}, {"7-7", 7, 7}};
    for (const Case& c : cases) {
        Options options;
        ASSERT_TRUE(Parse({"--frames", c.text, "in", "-o", "o.mkv"}, &options).ok) << c.text;
        EXPECT_TRUE(options.framesGiven);
        EXPECT_EQ(options.firstFrame, c.first) << c.text;
        EXPECT_EQ(options.lastFrame, c.last) << c.text;
    }
    // Without --frames the whole input is taken: the same 0 and -1 as an open range from frame 0,
    // and framesGiven false tells the two apart.
    Options whole;
    ASSERT_TRUE(Parse({"in", "-o", "o.mkv"}, &whole).ok);
    EXPECT_FALSE(whole.framesGiven);
    EXPECT_EQ(whole.firstFrame, 0);
    EXPECT_EQ(whole.lastFrame, -1);
}

TEST(Options, CollectionTakesEveryInputInOrder) {
    Options options;
    // Positional names before and after -O all become inputs, in the order given; --format takes
    // the extension with or without its dot.
    ASSERT_TRUE(Parse({"a.avi", "b/c.mkv", "-O", "out", "d.y4m", "--format", ".avi"}, &options).ok);
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.avi", "b/c.mkv", "d.y4m"}));
    EXPECT_EQ(options.outputDirectory, "out");
    EXPECT_EQ(options.outputExtension, "avi");
    Options defaulted;
    // The long spelling --output-dir= works too, and without --format the extension is mkv.
    ASSERT_TRUE(Parse({"a.avi", "--output-dir=out"}, &defaulted).ok);
    EXPECT_EQ(defaulted.outputExtension, "mkv");
}

// The default FFV1's encoder: one of three names in either spelling, auto when not given, and
// anything else refused with the names it takes.
TEST(Options, Ffv1EncoderChoice) {
    // Any case whose ok is false leaves choice at its value-initialised default and never reads
    // it.
    struct Case {
        std::vector<const char*> args;
        bool ok;
        Ffv1EncoderChoice choice;
    };
    // The last --ffv1-encoder given wins, names are case-sensitive ("Own" is refused), and an
    // empty value, an unknown name or a missing value are each refused with a message that names
    // the option.
    const Case cases[] = {
        {{"in", "-o", "o.mkv"}, true, Ffv1EncoderChoice::automatic},
        {{"--ffv1-encoder", "auto", "in", "-o", "o.mkv"}, true, Ffv1EncoderChoice::automatic},
        {{"--ffv1-encoder", "own", "in", "-o", "o.mkv"}, true, Ffv1EncoderChoice::own},
        {{"--ffv1-encoder=libavcodec", "in", "-o", "o.mkv"}, true, Ffv1EncoderChoice::libavcodec},
        {{"--ffv1-encoder", "own", "--ffv1-encoder", "auto", "in", "-o", "o.mkv"},
         true,
         Ffv1EncoderChoice::automatic},
        {{"--ffv1-encoder", "Own", "in", "-o", "o.mkv"}, false, {}},
        {{"--ffv1-encoder", "", "in", "-o", "o.mkv"}, false, {}},
        {{"--ffv1-encoder", "ffv1", "in", "-o", "o.mkv"}, false, {}},
        {{"in", "-o", "o.mkv", "--ffv1-encoder"}, false, {}},  // value missing
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        Options options;
        const ParseResult r = Parse(c.args, &options);
        EXPECT_EQ(r.ok, c.ok) << line << r.error;
        if (r.ok) {
            EXPECT_EQ(options.ffv1Encoder, c.choice) << line;
        } else {
            EXPECT_NE(r.error.find("--ffv1-encoder"), std::string::npos) << r.error;
            EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        }
    }
}

TEST(Options, KeyFramesFromListAndFile) {
    std::vector<int64_t> frames;
    // The list is sorted, duplicates dropped and spaces after commas allowed: "30, 0,7,30" becomes
    // 0, 7, 30.
    ASSERT_TRUE(ParseKeyFrameList("30, 0,7,30", &frames).ok);
    EXPECT_EQ(frames, (std::vector<int64_t>{0, 7, 30}));

    // mkstemp replaces the six X's with a unique suffix, creates the file and returns its
    // descriptor, or -1 on failure.
    char path[] = "/tmp/venthra-keyframes-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    // One frame per line; the blank line and the spaces around 4 are skipped, and the result is
    // sorted as from a list.
    std::fputs("12\n\n 4 \n100\n", file);
    std::fclose(file);
    frames.clear();
    // A leading "@" makes the rest of the value a file path to read.
    ASSERT_TRUE(ParseKeyFrameList(std::string("@") + path, &frames).ok);
    EXPECT_EQ(frames, (std::vector<int64_t>{4, 12, 100}));
    std::remove(path);
    // A file that cannot be opened makes the list fail rather than come back empty.
    EXPECT_FALSE(ParseKeyFrameList("@/nonexistent/keys.txt", &frames).ok);
}

TEST(Options, KeyFrameWindowNeedsKeyFrames) {
    Options options;
    // The error must point the user at --keyframes, the option that makes the window valid.
    const ParseResult r = Parse({"--keyframe-window", "2", "in", "-o", "o"}, &options);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error.find("--keyframes"), std::string::npos) << r.error;
    Options withMarks;
    EXPECT_TRUE(
        Parse({"--keyframe-window", "2", "--keyframes", "0", "in", "-o", "o"}, &withMarks).ok);
}

TEST(Options, SeveralPreviewFramesGetNumberedFiles) {
    Options options;
    // Preview frames are sorted and the duplicate 100 is dropped; with several frames each file
    // gets its frame number before the extension, so frame 900 goes to out/check-900.png.
    ASSERT_TRUE(Parse({"--preview", "900,100,2600,100:out/check.png", "in"}, &options).ok);
    EXPECT_EQ(options.preview.frames, (std::vector<int64_t>{100, 900, 2600}));
    EXPECT_EQ(PreviewPath(options.preview, 900), "out/check-900.png");

    struct Case {
        std::vector<int64_t> frames;
        const char* path;
        const char* expected;  // for frame 7
    };
    // A single frame keeps the path as given; a name without an extension gets the number at its
    // end, a dot in a directory name is no extension, and a leading dot marks a hidden name, not
    // an extension.
    const Case cases[] = {
        {{7}, "one.png", "one.png"},      {{7, 8}, "two.png", "two-7.png"},
        {{7, 8}, "noext", "noext-7"},     {{7, 8}, "dir.d/noext", "dir.d/noext-7"},
        {{7, 8}, ".hidden", ".hidden-7"},
    };
    for (const Case& c : cases) {
        PreviewRequest request{true, c.frames, c.path};
        EXPECT_EQ(PreviewPath(request, 7), c.expected) << c.path;
    }
}

// The region covers the whole frame unless given; given values must lie inside the frame and
// span at least two rows and two columns.
TEST(Options, RegionResolvedAgainstTheFrame) {
    // One region case: arguments, frame size, whether resolution succeeds, and either the four
    // edges or a piece of the message.
    struct Case {
        std::vector<const char*> args;
        int32_t width, height;
        bool ok;
        std::array<int32_t, 4> region;  // top, bottom, left, right when ok
        const char* says;               // part of the message when not
    };
    // Without range options the region is the whole frame, so 720x480 gives rows 0 to 479 and
    // columns 0 to 719. In 64x48, --range-top 47 leaves the bottom at 47, one row, and left and
    // right both 9 leave one column; both are refused.
    const Case cases[] = {
        {{}, 720, 480, true, {0, 479, 0, 719}, ""},
        {{}, 1000, 300, true, {0, 299, 0, 999}, ""},
        {{}, 33, 17, true, {0, 16, 0, 32}, ""},
        {{"--range-left", "100"}, 1008, 480, true, {0, 479, 100, 1007}, ""},
        {{"--range-bottom", "47", "--range-right", "63"}, 64, 48, true, {0, 47, 0, 63}, ""},
        {{"--range-bottom", "48"}, 64, 48, false, {}, "0 to 47"},
        {{"--range-right", "1008"}, 1008, 480, false, {}, "0 to 1007"},
        {{"--range-top", "30", "--range-bottom", "10"}, 64, 48, false, {}, "--range-top 10"},
        {{"--range-left", "9", "--range-right", "9"}, 64, 48, false, {}, "one column wide"},
        {{"--range-top", "47"}, 64, 48, false, {}, "one row high"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.insert(args.end(), {"in", "-o", "o"});
        Options options;
        // Parsing itself must succeed in every case, since region values past the frame are only
        // caught by ResolveRegion.
        ASSERT_TRUE(Parse(args, &options).ok);
        std::array<int32_t, kTrackCount> tracks{};
        const ParseResult r = ResolveRegion(options, c.width, c.height, &tracks);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     (c.args.empty() ? "" : c.args[0]));
        ASSERT_EQ(r.ok, c.ok) << r.error;
        if (!c.ok) {
            EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
            continue;
        }
        EXPECT_EQ(tracks[track::rangeTop], c.region[0]);
        EXPECT_EQ(tracks[track::rangeBottom], c.region[1]);
        EXPECT_EQ(tracks[track::rangeLeft], c.region[2]);
        EXPECT_EQ(tracks[track::rangeRight], c.region[3]);
        // Tracks outside the region are copied from the options unchanged.
        EXPECT_EQ(tracks[track::dotThreshold], options.tracks[track::dotThreshold]);
    }
}

// Every named level must parse; resolving it succeeds exactly when this processor runs that level,
// and the level is written out whether or not it is accepted.
TEST(KernelChoice, ALevelIsAcceptedExactlyWhenThisProcessorRunsIt) {
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        KernelChoice choice;
        std::string error;
        ASSERT_TRUE(ParseKernelChoice(entry.name, &choice, &error)) << entry.name;
        ProcessorLevel level = LevelScalar;
        EXPECT_EQ(ResolveKernelLevel(choice, &level, &error), ProcessorRuns(entry.level))
            << entry.name;
        EXPECT_EQ(level, entry.level);
    }
}

// A default KernelChoice is automatic; the level it resolves to must run, and every table entry
// ordered above it must not.
TEST(KernelChoice, AutoIsTheWidestLevelThatRuns) {
    ProcessorLevel level = LevelScalar;
    std::string error;
    ASSERT_TRUE(ResolveKernelLevel(KernelChoice{}, &level, &error));
    EXPECT_TRUE(ProcessorRuns(level));
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        if (entry.level > level) {
            EXPECT_FALSE(ProcessorRuns(entry.level)) << entry.name;
        }
    }
}

// Under qemu's models (VENTHRA_TEST_CPU names the one the test runs on): Haswell has AVX2 and
// no AVX-512, Nehalem neither.
TEST(KernelChoice, AutoOnEmulatedProcessors) {
    // The expected levels hold only under the emulated models, so a native run is skipped.
    const char* cpu = std::getenv("VENTHRA_TEST_CPU");
    if (cpu == nullptr) GTEST_SKIP() << "runs natively; the emulated models are separate runs";
    ProcessorLevel level = LevelScalar;
    std::string error;
    ASSERT_TRUE(ResolveKernelLevel(KernelChoice{}, &level, &error));
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    const std::string model = cpu;
    if (model == "Haswell") {
        EXPECT_EQ(level, LevelAvx2);
    } else if (model == "Nehalem") {
        EXPECT_EQ(level, LevelSse);
    }
#else
    EXPECT_EQ(level, LevelSse);
#endif
}

}  // namespace
}  // namespace venthra
