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

struct ScanCase {
    Sampling sampling;
    FieldOrder scan;
};

const ScanCase kScanCases[] = {
    {Sampling::Rec601, FieldOrder::TopFirst},     {Sampling::Rec601, FieldOrder::BottomFirst},
    {Sampling::Rec601, FieldOrder::Progressive},  {Sampling::FourFsc, FieldOrder::TopFirst},
    {Sampling::FourFsc, FieldOrder::Progressive},
};

int lineStep(FieldOrder scan) {
    return scan == FieldOrder::Progressive ? 1 : 2;
}

TEST(CompositeSignal, SubcarrierInvertsLineToLineAndFrameToFrame) {
    for (const ScanCase& c : kScanCases) {
        const double perPixel = subcarrierCyclesPerPixel(c.sampling);
        const int step = lineStep(c.scan);
        for (long frame = 0; frame < 4; ++frame) {
            for (int row = 0; row < 9; ++row) {
                for (int x : {0, 1, 7, 131, 718}) {
                    const double here = subcarrierPhase(c.sampling, c.scan, frame, row, x);
                    SCOPED_TRACE("frame " + std::to_string(frame) + " row " + std::to_string(row) +
                                 " x " + std::to_string(x));
                    EXPECT_DOUBLE_EQ(
                        cyclesApart(subcarrierPhase(c.sampling, c.scan, frame, row + step, x),
                                    here),
                        0.5);
                    EXPECT_DOUBLE_EQ(
                        cyclesApart(subcarrierPhase(c.sampling, c.scan, frame + 1, row, x), here),
                        0.5);
                    EXPECT_NEAR(
                        cyclesApart(subcarrierPhase(c.sampling, c.scan, frame, row, x + 1), here),
                        perPixel, 1e-12);
                }
            }
        }
        if (c.scan != FieldOrder::Progressive) {
            // The second field starts 262.5 lines after the first: 59718.75 cycles.
            const int first = c.scan == FieldOrder::TopFirst ? 0 : 1;
            EXPECT_DOUBLE_EQ(cyclesApart(subcarrierPhase(c.sampling, c.scan, 0, 1 - first, 0),
                                         subcarrierPhase(c.sampling, c.scan, 0, first, 0)),
                             0.75);
        }
    }
    EXPECT_DOUBLE_EQ(subcarrierCyclesPerPixel(Sampling::Rec601), kSubcarrierHz / 13.5e6);
    EXPECT_DOUBLE_EQ(subcarrierCyclesPerPixel(Sampling::FourFsc), 0.25);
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
    for (const ScanCase& c : kScanCases) {
        for (ChromaDecoder decoder : {ChromaDecoder::Notch, ChromaDecoder::Comb}) {
            CompositeSettings settings;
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

// Least-squares fit of a sinusoid at `perPixel` cycles over `count` pixels of row `row` of
// dirty - clean luma, where `count` holds whole cycles.
struct Fit {
    double sine = 0, cosine = 0, leftover = 0;
    double amplitude() const { return std::hypot(sine, cosine); }
};

Fit fitDots(const Frame420& dirty, const Frame420& clean, int row, int first, int count,
            double perPixel) {
    Fit fit;
    for (int x = first; x < first + count; ++x) {
        const size_t at = static_cast<size_t>(row) * dirty.width + x;
        const double d = double(dirty.y[at]) - double(clean.y[at]);
        fit.sine += 2.0 / count * d * std::sin(2 * kPi * perPixel * x);
        fit.cosine += 2.0 / count * d * std::cos(2 * kPi * perPixel * x);
    }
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
    for (const ScanCase& c : kScanCases) {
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
        const double perPixel = subcarrierCyclesPerPixel(c.sampling);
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

TEST(CompositeSignal, CombCancelsFlatColourAndHangsDotsUnderColourEdges) {
    for (FieldOrder scan : {FieldOrder::TopFirst, FieldOrder::Progressive}) {
        CompositeSettings settings;
        settings.decoder = ChromaDecoder::Comb;
        settings.scan = scan;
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
        const int step = lineStep(scan);
        for (int row = 0; row < 32; ++row) {
            const Fit fit =
                fitDots(dirty, frame, row, 66, 132, subcarrierCyclesPerPixel(Sampling::Rec601));
            const bool underEdge = row >= 16 && row < 16 + step;
            if (underEdge) {
                EXPECT_GT(fit.amplitude(), 20.0) << "row " << row;
            } else {
                EXPECT_LT(fit.amplitude(), 1.0) << "row " << row;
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
    for (Scene scene : {Scene::Bars, Scene::ZonePlate, Scene::Shapes, Scene::Pan}) {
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
