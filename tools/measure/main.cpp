// venthra-measure: compares a clip with its clean original.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/composite_sim/composite.h"
#include "tools/measure/dot_measure.h"

namespace venthra {
namespace {

const char kUsage[] =
    "usage: venthra-measure [--sampling 13.5|4fsc] CLEAN.y4m TEST.y4m\n"
    "\n"
    "Prints one line: the frame count, the luma PSNR of TEST against CLEAN in dB, and dot_rms,\n"
    "the RMS (in 8-bit luma codes) of their luma difference band-passed around the colour\n"
    "subcarrier's frequency along a line: the dot crawl that is left. Both clips are 8-bit\n"
    "4:2:0 YUV4MPEG2 of the same size and length. --sampling says how the clips were sampled\n"
    "(default 13.5 MHz), which sets the dot frequency.\n";

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "venthra-measure: %s\n", message.c_str());
    return status;
}

int run(int argc, char** argv) {
    Sampling sampling = Sampling::Rec601;
    std::string paths[2];
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--sampling" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value == "13.5") {
                sampling = Sampling::Rec601;
            } else if (value == "4fsc") {
                sampling = Sampling::FourFsc;
            } else {
                return fail("--sampling takes 13.5 or 4fsc", 2);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg + " (see --help)", 2);
        } else if (pathCount < 2) {
            paths[pathCount++] = arg;
        } else {
            return fail("two clips are compared, not more (see --help)", 2);
        }
    }
    if (pathCount != 2) return fail("needs CLEAN.y4m and TEST.y4m (see --help)", 2);

    std::FILE* files[2] = {nullptr, nullptr};
    Y4mFormat formats[2];
    std::string error;
    for (int i = 0; i < 2; ++i) {
        files[i] = std::fopen(paths[i].c_str(), "rb");
        if (!files[i]) return fail("cannot open " + paths[i] + ": " + std::strerror(errno), 1);
        if (!readY4mHeader(files[i], formats[i], error)) return fail(paths[i] + ": " + error, 1);
    }
    if (formats[0].width != formats[1].width || formats[0].height != formats[1].height) {
        return fail("the clips differ in size", 1);
    }
    DotMeasure measure;
    prepareDotMeasure(measure, subcarrierCyclesPerPixel(sampling), formats[0].width);
    LumaComparison totals;
    Frame420 frames[2];
    for (;;) {
        bool read[2];
        for (int i = 0; i < 2; ++i) {
            read[i] = readY4mFrame(files[i], formats[i], frames[i], error);
            if (!read[i] && !error.empty()) {
                return fail(paths[i] + ": frame " + std::to_string(totals.frames) + ": " + error,
                            1);
            }
        }
        if (read[0] != read[1]) return fail("the clips differ in length", 1);
        if (!read[0]) break;
        addFrame(measure, frames[0], frames[1], totals);
    }
    std::fclose(files[0]);
    std::fclose(files[1]);
    const double psnr = lumaPsnr(totals);
    char psnrText[32] = "inf";
    if (!std::isinf(psnr)) std::snprintf(psnrText, sizeof psnrText, "%.2f", psnr);
    std::printf("frames=%ld psnr_y=%s dot_rms=%.3f\n", totals.frames, psnrText, dotRms(totals));
    return 0;
}

}  // namespace
}  // namespace venthra

int main(int argc, char** argv) {
    return venthra::run(argc, argv);
}
