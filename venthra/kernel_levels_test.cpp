// The built program at each kernel level that gives the SSE level's output: --kernels sse, avx2
// and avx512 must write the same bytes over random settings, regions, sizes (one line, odd
// sizes, line counts that leave partial batches), pass selections and bit depths, whatever the
// thread count. And on emulated processors, auto must pick a level that runs there and still
// give those bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu/processor_level.h"
#include "testing/program_harness.h"

#if defined(VENTHRA_HAS_BATCH_KERNELS)

namespace venthra {
namespace {

using testing::ReadFile;
using Result = testing::ScriptRun;

class KernelLevels : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite() {
        dir = testing::MakeTestDirectory("venthra-kernel-levels");
        ASSERT_NE(dir, "");
    }
    static void TearDownTestSuite() { testing::RemoveTestDirectory(dir); }

    static std::string Path(const std::string& name) { return dir + "/" + name; }

    // Runs a command line in the test directory, $V standing for the built program.
    static Result Shell(const std::string& command) { return testing::RunScript(dir, command); }
};

std::string KernelLevels::dir;

// A Y4M sampling: its colour-space tag, bits per sample, and the chroma plane's size.
struct Sampling {
    const char* tag;
    int32_t bits;
    int32_t chromaShiftX, chromaShiftY;  // -1: no chroma planes
};
const Sampling kSamplings[] = {
    {"mono", 8, -1, -1},  {"420jpeg", 8, 1, 1}, {"mono10", 10, -1, -1},
    {"422p10", 10, 1, 0}, {"420p12", 12, 1, 1}, {"444p12", 12, 0, 0},
};

// A gradient with texture, dot crawl along rows in some bands and along columns in others (its
// phase moving from frame to frame), and noise; luma scaled to the sampling's depth.
std::string MakeClip(int32_t width, int32_t height, const Sampling& s, int32_t frames,
                     uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> noise(-12, 12), coin(0, 5);
    const int32_t top = (1 << s.bits) - 1;
    const int32_t scale = 1 << (s.bits - 8);
    std::string clip = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                       " F25:1 Ip A1:1 C" + s.tag + "\n";
    const int32_t bytes = s.bits > 8 ? 2 : 1;
    auto put = [&](int32_t value) {
        clip += static_cast<char>(value & 0xFF);
        if (bytes == 2) clip += static_cast<char>(value >> 8);
    };
    for (int32_t f = 0; f < frames; ++f) {
        clip += "FRAME\n";
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                int32_t luma = 60 + (x * 5 + y * 3) % 120;
                if ((y / 4) % 3 != 2) luma += ((x + f * 2) & 2) ? -35 : 35;
                if ((x / 8) % 3 == 1) luma += ((y + f * 2) & 2) ? -30 : 30;
                if (coin(random) == 0) luma += noise(random);
                put(std::clamp(luma * scale, 0, top));
            }
        }
        if (s.chromaShiftX < 0) continue;
        const int32_t cw = (width + (1 << s.chromaShiftX) - 1) >> s.chromaShiftX;
        const int32_t ch = (height + (1 << s.chromaShiftY) - 1) >> s.chromaShiftY;
        for (int32_t plane = 0; plane < 2; ++plane) {
            for (int32_t i = 0; i < cw * ch; ++i) put(((i * 7 + plane * 50) % 200 + 20) * scale);
        }
    }
    return clip;
}

struct Size {
    int32_t width, height;
};

// One run's settings, drawn at random from the seed; every case has its own.
struct Settings {
    Size size;
    const Sampling* sampling;
    std::string arguments;
    std::string description;
};

Settings DrawSettings(uint32_t seed) {
    // One row and one column; odd sizes; line counts that leave partial batches of 8 and 16
    // lines in either direction; long lines.
    static const Size kSizes[] = {{64, 1},   {1, 48},  {2, 2},    {33, 17},   {47, 129},
                                  {100, 58}, {130, 9}, {17, 300}, {1008, 23}, {24, 480}};
    static const char* const kPasses[] = {
        "--no-vertical",                             // rows alone
        "--no-horizontal",                           // columns alone
        "--temporal --no-horizontal --no-vertical",  // temporal alone
        "--temporal",                                // all three
        "",                                          // both line passes (the default)
    };
    std::mt19937 random(seed);
    auto draw = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    Settings s;
    s.size = kSizes[seed % (sizeof kSizes / sizeof kSizes[0])];
    s.sampling = &kSamplings[draw(0, 5)];
    std::string a = kPasses[draw(0, 4)];
    a += " --spatial-threshold " + std::to_string(draw(0, 300));
    a += " --temporal-threshold " + std::to_string(draw(0, 120));
    a += " --dot-threshold " + std::to_string(draw(0, 10));
    // A region in two thirds of the cases, where the frame has room for one (two rows and two
    // columns at least); the whole frame otherwise.
    if (draw(0, 2) != 0) {
        if (s.size.height >= 2) {
            const int32_t t = draw(0, s.size.height - 2);
            a += " --range-top " + std::to_string(t) + " --range-bottom " +
                 std::to_string(draw(t + 1, s.size.height - 1));
        }
        if (s.size.width >= 2) {
            const int32_t l = draw(0, s.size.width - 2);
            a += " --range-left " + std::to_string(l) + " --range-right " +
                 std::to_string(draw(l + 1, s.size.width - 1));
        }
    }
    s.arguments = a;
    s.description = std::to_string(s.size.width) + "x" + std::to_string(s.size.height) + " " +
                    s.sampling->tag + " " + a;
    return s;
}

constexpr int kRandomCases = 30;
constexpr int kAdaptiveCases = 10;

class SameOutputAtEveryLevel : public KernelLevels, public ::testing::WithParamInterface<int> {};

// Each level at its own thread count, so that one comparison also covers thread counts.
TEST_P(SameOutputAtEveryLevel, RandomSettingsRegionsSizesAndDepths) {
    const uint32_t seed = 7000u + static_cast<uint32_t>(GetParam());
    Settings s = DrawSettings(seed);
    // The last cases compose the temporal pass's output with the line passes' (--adaptive):
    // the composition must keep the levels' agreement.
    if (GetParam() >= kRandomCases) {
        s.arguments += " --adaptive";
        s.description += " --adaptive";
    }
    const std::string input = "in" + std::to_string(GetParam()) + ".y4m";
    {
        std::ofstream file(Path(input), std::ios::binary);
        file << MakeClip(s.size.width, s.size.height, *s.sampling, 5, seed);
    }
    struct Run {
        ProcessorLevel level;
        const char* threads;
    };
    const Run runs[] = {{LevelSse, "1"}, {LevelAvx2, "8"}, {LevelAvx512, "3"}};
    std::string reference;
    int32_t compared = 0;
    for (const Run& run : runs) {
        if (!ProcessorRuns(run.level)) {
            std::printf("%s: this processor does not run it; not compared\n",
                        ProcessorLevelName(run.level));
            continue;
        }
        const std::string output =
            "out" + std::to_string(GetParam()) + "-" + ProcessorLevelName(run.level) + ".y4m";
        const Result r =
            Shell(std::string("$V --quiet -y --kernels ") + ProcessorLevelName(run.level) +
                  " --threads " + run.threads + " " + s.arguments + " " + input + " -o " + output);
        ASSERT_EQ(r.status, 0) << s.description << ": " << r.errors;
        const std::string bytes = ReadFile(Path(output));
        ASSERT_FALSE(bytes.empty()) << s.description;
        if (reference.empty()) {
            reference = bytes;
            std::printf("%s: the filter changed %s\n", s.description.c_str(),
                        bytes == ReadFile(Path(input)) ? "nothing" : "the clip");
        } else {
            EXPECT_TRUE(bytes == reference)
                << ProcessorLevelName(run.level) << " differs from sse: " << s.description;
        }
        ++compared;
    }
    if (compared < 2) GTEST_SKIP() << "this processor runs no level beside sse to compare";
}

INSTANTIATE_TEST_SUITE_P(Cases, SameOutputAtEveryLevel,
                         ::testing::Range(0, kRandomCases + kAdaptiveCases));

// The settings above must give the filter work: most cases change the clip.
TEST_F(KernelLevels, TheRandomCasesMostlyChangeTheClip) {
    int32_t changed = 0, cases = 0;
    for (int i = 0; i < 30; i += 3) {
        const uint32_t seed = 7000u + static_cast<uint32_t>(i);
        const Settings s = DrawSettings(seed);
        if (s.size.width < 16 || s.size.height < 16) continue;
        const std::string input = "changes" + std::to_string(i) + ".y4m";
        {
            std::ofstream file(Path(input), std::ios::binary);
            file << MakeClip(s.size.width, s.size.height, *s.sampling, 5, seed);
        }
        const Result r =
            Shell("$V --quiet -y --kernels sse " + s.arguments + " " + input + " -o changed.y4m");
        ASSERT_EQ(r.status, 0) << r.errors;
        ++cases;
        changed += ReadFile(Path("changed.y4m")) != ReadFile(Path(input));
    }
    EXPECT_GE(changed * 3, cases * 2) << changed << " of " << cases << " cases changed the clip";
}

// qemu-x86_64 emulates AVX2 but not AVX-512 (Haswell) and neither (Nehalem): auto runs there,
// a level the model lacks is refused with the reason, and the bytes are the SSE level's. One
// test per model, so that the slow emulated runs go side by side.
struct Model {
    const char* cpu;
    std::vector<const char*> runs;     // levels given by name that must run and match
    std::vector<const char*> refused;  // and those that must be refused
};
void PrintTo(const Model& c, std::ostream* out) {
    *out << c.cpu;
}

class EmulatedProcessors : public KernelLevels, public ::testing::WithParamInterface<Model> {};

TEST_P(EmulatedProcessors, AutoGivesTheSseOutput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtimes do not run under qemu-user";
#endif
    if (std::system("command -v qemu-x86_64 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "qemu-x86_64 is not installed";
    }
    std::ofstream(Path("emulated.y4m"), std::ios::binary) << MakeClip(70, 37, kSamplings[1], 4, 99);
    const std::string args = " --quiet -y --temporal --threads 2 emulated.y4m -o ";
    ASSERT_EQ(Shell("$V --kernels sse" + args + "native.y4m").status, 0);
    const std::string native = ReadFile(Path("native.y4m"));
    ASSERT_NE(native, ReadFile(Path("emulated.y4m"))) << "the clip should be filtered";

    {
        const Model& m = GetParam();
        const std::string emulated =
            std::string("qemu-x86_64 -cpu ") + m.cpu + " \"$V\" --kernels ";
        for (const char* level : m.runs) {
            const std::string output = std::string(m.cpu) + "-" + level + ".y4m";
            const Result r = Shell(emulated + level + args + output);
            ASSERT_EQ(r.status, 0) << m.cpu << " --kernels " << level << ": " << r.errors;
            EXPECT_TRUE(ReadFile(Path(output)) == native) << m.cpu << " --kernels " << level;
        }
        for (const char* level : m.refused) {
            const Result r = Shell(emulated + level + args + "refused.y4m");
            EXPECT_EQ(r.status, 2) << m.cpu << " --kernels " << level;
            EXPECT_NE(r.errors.find(std::string("venthra: --kernels ") + level +
                                    ": this processor (or its operating system) cannot run"),
                      std::string::npos)
                << r.errors;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, EmulatedProcessors,
                         ::testing::Values(Model{"Haswell", {"auto", "avx2"}, {"avx512"}},
                                           Model{"Nehalem", {"auto", "sse"}, {"avx2", "avx512"}}),
                         [](const ::testing::TestParamInfo<Model>& info) {
                             return std::string(info.param.cpu);
                         });

}  // namespace
}  // namespace venthra

#endif
