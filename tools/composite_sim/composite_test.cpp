#include "tools/composite_sim/composite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/composite_sim/scenes.h"
#include "tools/composite_sim/simulator.h"

namespace venthra {
namespace {

constexpr double kPi = 3.14159265358979323846;

// a - b in cycles, brought into [0, 1).
double cyclesApart(double a, double b) {
    return std::fmod(a - b + 2.0, 1.0);
}

int lineStep(FieldOrder scan) {
    return scan == FieldOrder::Progressive ? 1 : 2;
}

// The phase relations each system's timing implies, worked out here from the line and frame
// lengths rather than taken from the code under test.
struct TimingCase {
    ColourSystem system;
    Sampling sampling;
    FieldOrder scan;
    double perPixel;     // cycles from one pixel to the next
    double perLine;      // from one row of a field to the next
    double perFrame;     // from one frame to the next
    double secondField;  // the lower row of a pair after the upper (interlaced only)
    int vSwitchAcross;   // V-switch of the lower row of a pair times the upper's
};

double fraction(double cycles) {
    return cycles - std::floor(cycles);
}

// How far apart two phases are either way round, in cycles (0 to 0.5).
double cycleDistance(double a, double b) {
    const double d = cyclesApart(a, b);
    return std::min(d, 1.0 - d);
}

const double kNtscPixel = 315.0e6 / 88.0 / 13.5e6;
const double kPalLine = 283.75 + 25.0 / 15625.0;
const double kPalPixel = kPalLine / 864.0;

const TimingCase kTimingCases[] = {
    // NTSC: 227.5 cycles a line, 525 lines a frame; the lower field's lines 263 after the
    // upper's (an odd count: half a cycle), or the upper's 262 after the lower's (whole cycles).
    {ColourSystem::Ntsc, Sampling::Rec601, FieldOrder::TopFirst, kNtscPixel, 0.5, 0.5, 0.5, 1},
    {ColourSystem::Ntsc, Sampling::Rec601, FieldOrder::BottomFirst, kNtscPixel, 0.5, 0.5, 0, 1},
    {ColourSystem::Ntsc, Sampling::Rec601, FieldOrder::Progressive, kNtscPixel, 0.5, 0.5, 0, 1},
    {ColourSystem::Ntsc, Sampling::FourFsc, FieldOrder::TopFirst, 0.25, 0.5, 0.5, 0.5, 1},
    {ColourSystem::Ntsc, Sampling::FourFsc, FieldOrder::Progressive, 0.25, 0.5, 0.5, 0, 1},
    // PAL: 283.7516 cycles a line, 625 lines a frame; the lower field's lines 313 after the
    // upper's, or the upper's 312 after the lower's.
    {ColourSystem::Pal, Sampling::Rec601, FieldOrder::TopFirst, kPalPixel, fraction(kPalLine),
     fraction(625 * kPalLine), fraction(313 * kPalLine), -1},
    {ColourSystem::Pal, Sampling::Rec601, FieldOrder::BottomFirst, kPalPixel, fraction(kPalLine),
     fraction(625 * kPalLine), fraction(1.0 - fraction(312 * kPalLine)), 1},
    {ColourSystem::Pal, Sampling::Rec601, FieldOrder::Progressive, kPalPixel, fraction(kPalLine),
     fraction(625 * kPalLine), 0, -1},
    {ColourSystem::Pal, Sampling::FourFsc, FieldOrder::TopFirst, 0.25, fraction(kPalLine),
     fraction(625 * kPalLine), fraction(313 * kPalLine), -1},
    {ColourSystem::Pal, Sampling::FourFsc, FieldOrder::Progressive, 0.25, fraction(kPalLine),
     fraction(625 * kPalLine), 0, -1},
};

std::string describe(const TimingCase& c) {
    return std::string(c.system == ColourSystem::Pal ? "PAL" : "NTSC") +
           (c.sampling == Sampling::FourFsc ? " 4fsc " : " 13.5 ") +
           (c.scan == FieldOrder::Progressive ? "progressive"
            : c.scan == FieldOrder::TopFirst  ? "top first"
                                              : "bottom first");
}

TEST(CompositeSignal, SubcarrierPhaseFollowsTheLineAndFrameTiming) {
    for (const TimingCase& c : kTimingCases) {
        SCOPED_TRACE(describe(c));
        const int step = lineStep(c.scan);
        auto phase = [&](long frame, int row, int x) {
            return subcarrierPhase(c.system, c.sampling, c.scan, frame, row, x);
        };
        for (long frame = 0; frame < 4; ++frame) {
            for (int row = 0; row < 9; ++row) {
                for (int x : {0, 1, 7, 131, 718}) {
                    SCOPED_TRACE("frame " + std::to_string(frame) + " row " + std::to_string(row) +
                                 " x " + std::to_string(x));
                    const double here = phase(frame, row, x);
                    EXPECT_NEAR(cyclesApart(phase(frame, row + step, x), here), c.perLine, 1e-9);
                    EXPECT_NEAR(cyclesApart(phase(frame + 1, row, x), here), c.perFrame, 1e-9);
                    EXPECT_NEAR(cyclesApart(phase(frame, row, x + 1), here), c.perPixel, 1e-9);
                    // Four frames hold a whole number of cycles in both systems.
                    EXPECT_EQ(phase(frame + 4, row, x), here);
                }
            }
        }
        if (c.scan != FieldOrder::Progressive) {
            const double lowerAfterUpper = cyclesApart(phase(0, 1, 0), phase(0, 0, 0));
            EXPECT_NEAR(lowerAfterUpper, c.secondField, 1e-9);
        }
        EXPECT_NEAR(subcarrierCyclesPerPixel(c.system, c.sampling), c.perPixel, 1e-15);
    }
    EXPECT_DOUBLE_EQ(subcarrierHz(ColourSystem::Pal) / 15625.0, kPalLine);
}

TEST(CompositeSignal, PalSwitchesVOnEveryLineAndNtscNever) {
    for (const TimingCase& c : kTimingCases) {
        SCOPED_TRACE(describe(c));
        const int step = lineStep(c.scan);
        for (long frame = 0; frame < 4; ++frame) {
            for (int row = 0; row < 9; ++row) {
                const int here = vSwitchSign(c.system, c.scan, frame, row);
                ASSERT_TRUE(here == 1 || here == -1);
                const int flip = c.system == ColourSystem::Pal ? -1 : 1;
                EXPECT_EQ(vSwitchSign(c.system, c.scan, frame, row + step), flip * here) << row;
                EXPECT_EQ(vSwitchSign(c.system, c.scan, frame + 1, row), flip * here) << row;
                EXPECT_EQ(vSwitchSign(c.system, c.scan, frame + 2, row), here) << row;
            }
        }
        if (c.scan != FieldOrder::Progressive) {
            EXPECT_EQ(vSwitchSign(c.system, c.scan, 0, 1) * vSwitchSign(c.system, c.scan, 0, 0),
                      c.vSwitchAcross);
        }
    }
}

Frame420 flatFrame(int width, int height, uint8_t y, uint8_t cb, uint8_t cr) {
    Frame420 f;
    allocateFrame(f, width, height);
    f.y.assign(f.y.size(), y);
    f.cb.assign(f.cb.size(), cb);
    f.cr.assign(f.cr.size(), cr);
    return f;
}

TEST(CompositeSignal, GreyFramesComeBackUnchanged) {
    for (const TimingCase& c : kTimingCases) {
        for (ChromaDecoder decoder : {ChromaDecoder::Notch, ChromaDecoder::Comb}) {
            CompositeSettings settings;
            settings.system = c.system;
            settings.sampling = c.sampling;
            settings.scan = c.scan;
            settings.decoder = decoder;
            CompositeCodec codec;
            prepareCodec(codec, settings, 96, 32);
            for (uint8_t level : {16, 126, 235}) {
                const Frame420 grey = flatFrame(96, 32, level, 128, 128);
                Frame420 dirty;
                for (long frame : {0, 1}) {
                    simulateComposite(codec, frame, grey, dirty);
                    EXPECT_EQ(dirty.y, grey.y) << int(level);
                    EXPECT_EQ(dirty.cb, grey.cb) << int(level);
                    EXPECT_EQ(dirty.cr, grey.cr) << int(level);
                }
            }
        }
    }
}

// Least-squares fit of a sinusoid at `perPixel` cycles, sine * sin(2 pi f x) + cosine *
// cos(2 pi f x), to `count` pixels of row `row` of dirty - clean luma.
struct Fit {
    double sine = 0, cosine = 0, leftover = 0;
    double amplitude() const { return std::hypot(sine, cosine); }
    double phase() const { return cyclesApart(std::atan2(cosine, sine) / (2 * kPi), 0.0); }
};

Fit fitDots(const Frame420& dirty, const Frame420& clean, int row, int first, int count,
            double perPixel) {
    double ss = 0, sc = 0, cc = 0, ds = 0, dc = 0;
    for (int x = first; x < first + count; ++x) {
        const size_t at = static_cast<size_t>(row) * dirty.width + x;
        const double d = double(dirty.y[at]) - double(clean.y[at]);
        const double sn = std::sin(2 * kPi * perPixel * x);
        const double cs = std::cos(2 * kPi * perPixel * x);
        ss += sn * sn;
        sc += sn * cs;
        cc += cs * cs;
        ds += d * sn;
        dc += d * cs;
    }
    Fit fit;
    const double determinant = ss * cc - sc * sc;
    fit.sine = (ds * cc - dc * sc) / determinant;
    fit.cosine = (dc * ss - ds * sc) / determinant;
    for (int x = first; x < first + count; ++x) {
        const size_t at = static_cast<size_t>(row) * dirty.width + x;
        const double d = double(dirty.y[at]) - double(clean.y[at]);
        const double model = fit.sine * std::sin(2 * kPi * perPixel * x) +
                             fit.cosine * std::cos(2 * kPi * perPixel * x);
        fit.leftover = std::max(fit.leftover, std::fabs(d - model));
    }
    return fit;
}

TEST(CompositeSignal, NotchLeavesFlatColourAsDotsAtTheSubcarrierThatFlipEveryFrame) {
    // 75 % red. Its chroma has 0.474 of the luma span; a 20 dB trap lets a tenth through.
    const uint8_t y = 65, cb = 100, cr = 212;
    const double expected =
        0.1 * 219.0 * std::hypot(-28 * 0.492111 * 1.772 / 224, 84 * 0.877283 * 1.402 / 224);
    for (const TimingCase& c : kTimingCases) {
        if (c.system != ColourSystem::Ntsc) continue;
        CompositeSettings settings;
        settings.sampling = c.sampling;
        settings.scan = c.scan;
        CompositeCodec codec;
        prepareCodec(codec, settings, 264, 16);
        const Frame420 red = flatFrame(264, 16, y, cb, cr);
        Frame420 first;
        Frame420 second;
        simulateComposite(codec, 0, red, first);
        simulateComposite(codec, 1, red, second);
        const double perPixel = subcarrierCyclesPerPixel(c.system, c.sampling);
        for (int row = 0; row + lineStep(c.scan) < 16; ++row) {
            const Fit now = fitDots(first, red, row, 66, 132, perPixel);
            const Fit next = fitDots(second, red, row, 66, 132, perPixel);
            const Fit below = fitDots(first, red, row + lineStep(c.scan), 66, 132, perPixel);
            EXPECT_NEAR(now.amplitude(), expected, 1.0) << row;
            EXPECT_LE(now.leftover, 1.5) << "anything but the dot pattern, row " << row;
            EXPECT_NEAR(next.sine, -now.sine, 1.0) << row;
            EXPECT_NEAR(next.cosine, -now.cosine, 1.0) << row;
            EXPECT_NEAR(below.sine, -now.sine, 1.0) << row;
            EXPECT_NEAR(below.cosine, -now.cosine, 1.0) << row;
        }
    }
}

// What a trap `depthDb` deep leaves of a flat colour's chroma, in luma codes.
double trapLeftover(double depthDb, uint8_t cb, uint8_t cr) {
    return std::pow(10.0, -depthDb / 20.0) * 219.0 *
           std::hypot((cb - 128) * 0.492111 * 1.772 / 224, (cr - 128) * 0.877283 * 1.402 / 224);
}

TEST(CompositeSignal, PalNotchLeavesFlatColourAsTheSubcarrierWithVSwitched) {
    // U alone rides the subcarrier's sine; V its cosine, a quarter cycle on, sign-switched on
    // every other line. So from one line of a field to the next (and from one frame to the
    // next) U's dots move on by the carrier's own advance and V's by half a cycle more.
    struct Colour {
        const char* name;
        uint8_t cb, cr;
        bool onlyV;
    };
    const Colour colours[] = {{"blue-yellow (U only)", 200, 128, false},
                              {"red-cyan (V only)", 128, 60, true}};
    for (const TimingCase& c : kTimingCases) {
        if (c.system != ColourSystem::Pal) continue;
        SCOPED_TRACE(describe(c));
        CompositeSettings settings;
        settings.system = c.system;
        settings.sampling = c.sampling;
        settings.scan = c.scan;
        // A shallow trap leaves dots strong enough that rounding to 8 bits hardly moves their
        // phase, even where four samples a cycle repeat the same rounding.
        settings.notchDepthDb = 6.0;
        CompositeCodec codec;
        prepareCodec(codec, settings, 720, 16);
        const int step = lineStep(c.scan);
        const double perPixel = subcarrierCyclesPerPixel(c.system, c.sampling);
        for (const Colour& colour : colours) {
            SCOPED_TRACE(colour.name);
            const Frame420 flat = flatFrame(720, 16, 110, colour.cb, colour.cr);
            Frame420 first;
            Frame420 second;
            simulateComposite(codec, 0, flat, first);
            simulateComposite(codec, 1, flat, second);
            const double extra = colour.onlyV ? 0.5 : 0.0;
            for (int row = 0; row + step < 16; ++row) {
                const Fit now = fitDots(first, flat, row, 40, 640, perPixel);
                const Fit below = fitDots(first, flat, row + step, 40, 640, perPixel);
                const Fit next = fitDots(second, flat, row, 40, 640, perPixel);
                EXPECT_NEAR(now.amplitude(),
                            trapLeftover(settings.notchDepthDb, colour.cb, colour.cr), 0.5)
                    << row;
                EXPECT_LE(now.leftover, 1.5) << "anything but the dot pattern, row " << row;
                EXPECT_NEAR(cyclesApart(below.phase(), now.phase()), fraction(c.perLine + extra),
                            0.01)
                    << row;
                EXPECT_NEAR(cyclesApart(next.phase(), now.phase()), fraction(c.perFrame + extra),
                            0.01)
                    << row;
                // And where the pattern stands is where the carrier stands.
                double carrier = subcarrierPhase(c.system, c.sampling, c.scan, 0, row, 0);
                if (colour.onlyV) {
                    const bool switched = vSwitchSign(c.system, c.scan, 0, row) < 0;
                    // Negative V: a quarter cycle on, half a cycle more when not switched.
                    carrier += switched ? 0.25 : 0.75;
                }
                EXPECT_LT(cycleDistance(now.phase(), carrier), 0.01) << row;
            }
        }
    }
}

TEST(CompositeSignal, CombCancelsFlatColourAndHangsDotsUnderColourEdges) {
    struct Case {
        ColourSystem system;
        FieldOrder scan;
        int combSpan;      // rows between the two lines the comb takes
        double flatLimit;  // dots left on flat colour: PAL's 25 Hz offset leaves about 1 %
    };
    const Case cases[] = {
        {ColourSystem::Ntsc, FieldOrder::TopFirst, 2, 1.0},
        {ColourSystem::Ntsc, FieldOrder::Progressive, 1, 1.0},
        {ColourSystem::Pal, FieldOrder::TopFirst, 4, 1.5},
        {ColourSystem::Pal, FieldOrder::Progressive, 2, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system == ColourSystem::Pal ? "PAL " : "NTSC ") +
                     (c.scan == FieldOrder::Progressive ? "progressive" : "interlaced"));
        CompositeSettings settings;
        settings.system = c.system;
        settings.decoder = ChromaDecoder::Comb;
        settings.scan = c.scan;
        CompositeCodec codec;
        prepareCodec(codec, settings, 264, 32);
        // Red above blue, the edge between rows 15 and 16.
        Frame420 frame = flatFrame(264, 32, 65, 100, 212);
        for (int row = 16; row < 32; ++row) {
            std::fill_n(frame.y.begin() + row * 264, 264, 32);
            if (row % 2 == 0) {
                std::fill_n(frame.cb.begin() + (row / 2) * 132, 132, 212);
                std::fill_n(frame.cr.begin() + (row / 2) * 132, 132, 114);
            }
        }
        Frame420 dirty;
        simulateComposite(codec, 0, frame, dirty);
        const double perPixel = subcarrierCyclesPerPixel(c.system, Sampling::Rec601);
        for (int row = 0; row < 32; ++row) {
            const Fit fit = fitDots(dirty, frame, row, 66, 132, perPixel);
            const bool underEdge = row >= 16 && row < 16 + c.combSpan;
            if (underEdge) {
                EXPECT_GT(fit.amplitude(), 20.0) << "row " << row;
            } else {
                EXPECT_LT(fit.amplitude(), c.flatLimit) << "row " << row;
            }
        }
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "composite_" + name;
}

TEST(Simulator, CleanClipIsTheSourceAndEveryRunGivesTheSameBytes) {
    // A 3-frame source clip of arbitrary bytes.
    const std::string source = tempPath("source.y4m");
    std::string expectedFrames;
    {
        std::FILE* f = std::fopen(source.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("YUV4MPEG2 W64 H32 F25:1 Ib A1:1 C420jpeg\n", f);
        uint32_t state = 12345;
        for (int n = 0; n < 3; ++n) {
            std::string frame = "FRAME\n";
            for (int i = 0; i < 64 * 32 * 3 / 2; ++i) {
                state = state * 1664525u + 1013904223u;
                frame.push_back(static_cast<char>(state >> 24));
            }
            std::fwrite(frame.data(), 1, frame.size(), f);
            expectedFrames += frame;
        }
        std::fclose(f);
    }
    SimulatorOptions options;
    options.inputPath = source;
    options.dirtyPath = tempPath("dirty1.y4m");
    options.cleanPath = tempPath("clean.y4m");
    std::string error;
    ASSERT_TRUE(runSimulator(options, error)) << error;
    const std::string clean = readFile(options.cleanPath);
    const size_t headerEnd = clean.find('\n') + 1;
    EXPECT_NE(clean.substr(0, headerEnd).find(" Ib "), std::string::npos) << "field order kept";
    EXPECT_EQ(clean.substr(headerEnd), expectedFrames);

    const std::string firstDirty = readFile(options.dirtyPath);
    EXPECT_EQ(firstDirty.size(), clean.size());
    EXPECT_NE(firstDirty, clean);
    options.dirtyPath = tempPath("dirty2.y4m");
    ASSERT_TRUE(runSimulator(options, error)) << error;
    EXPECT_EQ(readFile(options.dirtyPath), firstDirty);

    // Drawn scenes: the same seed gives the same clip, another seed another one.
    SimulatorOptions drawn;
    drawn.width = 96;
    drawn.height = 64;
    drawn.frames = 2;
    drawn.composite.noiseCodes = 1.0;
    drawn.dirtyPath = tempPath("drawn1.y4m");
    ASSERT_TRUE(runSimulator(drawn, error)) << error;
    drawn.dirtyPath = tempPath("drawn2.y4m");
    ASSERT_TRUE(runSimulator(drawn, error)) << error;
    EXPECT_EQ(readFile(tempPath("drawn1.y4m")), readFile(tempPath("drawn2.y4m")));
    drawn.composite.seed = 2;
    ASSERT_TRUE(runSimulator(drawn, error)) << error;
    EXPECT_NE(readFile(tempPath("drawn1.y4m")), readFile(tempPath("drawn2.y4m")));
}

TEST(Simulator, FaultsAreReportedNotWritten) {
    SimulatorOptions options;
    options.inputPath = tempPath("missing.y4m");
    options.dirtyPath = tempPath("unused.y4m");
    std::string error;
    EXPECT_FALSE(runSimulator(options, error));
    EXPECT_NE(error.find("missing.y4m"), std::string::npos) << error;

    const std::string truncated = tempPath("truncated.y4m");
    std::FILE* f = std::fopen(truncated.c_str(), "wb");
    std::fputs("YUV4MPEG2 W16 H16 F25:1 Ip\nFRAME\nshort", f);
    std::fclose(f);
    options.inputPath = truncated;
    EXPECT_FALSE(runSimulator(options, error));
    EXPECT_NE(error.find("frame 0"), std::string::npos) << error;

    options.inputPath.clear();
    options.dirtyPath = "/nonexistent-directory/dirty.y4m";
    EXPECT_FALSE(runSimulator(options, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(Scenes, AllButTheBarsMoveAndInterlacedFieldsAreDrawnAtTheirOwnInstant) {
    for (Scene scene :
         {Scene::Bars, Scene::ZonePlate, Scene::Shapes, Scene::Pan, Scene::Saturated}) {
        SceneState state;
        prepareScene(state, scene, 1, 96, 64);
        Frame420 a;
        Frame420 b;
        renderFrame(state, 10, FieldOrder::Progressive, a);
        renderFrame(state, 11, FieldOrder::Progressive, b);
        EXPECT_EQ(a.y == b.y, scene == Scene::Bars) << sceneName(scene);
        // The second field of an interlaced frame is the progressive picture half a frame later.
        renderFrame(state, 10, FieldOrder::TopFirst, b);
        for (int row = 0; row < 64; row += 2) {
            EXPECT_TRUE(std::equal(a.y.begin() + row * 96, a.y.begin() + row * 96 + 96,
                                   b.y.begin() + row * 96))
                << sceneName(scene) << " row " << row;
        }
        Scene parsed;
        ASSERT_TRUE(sceneFromName(sceneName(scene), parsed));
        EXPECT_EQ(parsed, scene);
    }
}

}  // namespace
}  // namespace venthra
