// venthra-composite: makes clips with real dot crawl, and their clean originals.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/composite_sim/simulator.h"

namespace venthra {
namespace {

// Printed unchanged to stdout for --help or -h, after which run returns 0 without reading any
// further arguments or simulating.
const char kUsage[] =
    "usage: venthra-composite [options] --dirty DIRTY.y4m [--clean CLEAN.y4m]\n"
    "\n"
    "Draws a moving test scene (or reads a clip), encodes it as NTSC or PAL composite video\n"
    "and decodes it again the way a television does, leaving dot crawl in the luma. Writes the\n"
    "decoded clip (DIRTY) and the untouched source (CLEAN) as 8-bit 4:2:0 YUV4MPEG2; '-' is\n"
    "stdout. The same options always give the same bytes.\n"
    "\n"
    "  --scene NAME        bars, zoneplate, shapes, pan or saturated (default shapes)\n"
    "  --input FILE.y4m    use this 8-bit 4:2:0 clip as the source instead of a scene\n"
    "  --frames N          frames to make (default 60; with --input, the whole clip)\n"
    "  --system NAME       ntsc or pal (default ntsc)\n"
    "  --size WxH          frame size of a scene (default 720x480, PAL 720x576)\n"
    "  --seed N            varies the scene's content (default 1)\n"
    "  --sampling RATE     13.5 (720 active pixels) or 4fsc (default 13.5)\n"
    "  --decoder KIND      notch or comb (default notch); PAL's comb spans two lines of a\n"
    "                      field, the nearest with the same V-switch\n"
    "  --scan KIND         interlaced (top field first), interlaced-bff or progressive\n"
    "                      (default interlaced; with --input, the clip's own)\n"
    "  --notch-depth DB    how deep the decoder's luma trap is (default 20)\n"
    "  --noise CODES       white noise on the signal, in 8-bit luma codes (default 0)\n"
    "\n"
    "example:\n"
    "  venthra-composite --scene bars --frames 30 --dirty bars.y4m --clean bars-clean.y4m\n";

// Succeeds only when strtod consumed at least one character, nothing trails the number and the
// result lies in [low, high] inclusive: "12abc" fails on the trailing text, "" fails because end
// stays at text, and NaN fails both comparisons. value is written even when false is returned.
bool parseNumber(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// Exit status 2 marks a command-line mistake, kept apart from status 1, which run returns when the
// simulation itself fails.
int usageError(const std::string& message) {
    std::fprintf(stderr, "venthra-composite: %s (see --help)\n", message.c_str());
    return 2;
}

// Each option except --help/-h takes exactly one value from the next argument, so the loop moves i
// on by two per option. An option given twice keeps its last value. Returns 0 on success or help,
// 2 on a usage error, 1 when runSimulator fails.
int run(int argc, char** argv) {
    SimulatorOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Checked before the option name is matched, so an unrecognised option in last place gets
        // this combined message rather than "unknown option".
        if (i + 1 >= argc) return usageError("unknown option or missing value: " + option);
        const std::string value = argv[++i];
        double number = 0;
        if (option == "--scene") {
            if (!sceneFromName(value, options.scene)) {
                return usageError("unknown scene '" + value + "' (" + kSceneNames + ")");
            }
        } else if (option == "--input") {
            options.inputPath = value;
        } else if (option == "--dirty") {
            options.dirtyPath = value;
        } else if (option == "--clean") {
            options.cleanPath = value;
        } else if (option == "--frames") {
            // The round trip through long rejects fractions: 2.5 becomes 2, which no longer equals
            // 2.5.
            if (!parseNumber(value.c_str(), 1, 1e6, number) ||
                number != static_cast<long>(number)) {
                return usageError("--frames takes a whole number from 1 to 1000000");
            }
            options.frames = static_cast<long>(number);
            // Kept apart from frames so that an explicit count can be told from the default, which
            // matters when --input supplies its own length.
            options.framesGiven = true;
        } else if (option == "--size") {
            int w = 0, h = 0;
            char extra = 0;
            // The trailing %c catches anything after the height: "720x480p" also fills extra, so
            // sscanf returns 3 and is rejected. Only a count of exactly 2 passes. Both sides must
            // be even because 4:2:0 chroma halves each dimension.
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 ||
                w % 2 || h % 2 || w > kMaxY4mDimension || h > kMaxY4mDimension) {
                return usageError("--size takes WxH, even, from 16 to " +
                                  std::to_string(kMaxY4mDimension));
            }
            options.width = w;
            options.height = h;
            options.sizeGiven = true;
        } else if (option == "--system") {
            if (value == "ntsc") {
                options.composite.system = ColourSystem::Ntsc;
            } else if (value == "pal") {
                options.composite.system = ColourSystem::Pal;
            } else {
                return usageError("--system takes ntsc or pal");
            }
        } else if (option == "--seed") {
            // Bounded to 32 bits. The round trip through uint64_t then rejects fractions such as
            // 1.5.
            if (!parseNumber(value.c_str(), 0, 4294967295.0, number) ||
                number != static_cast<double>(static_cast<uint64_t>(number))) {
                return usageError("--seed takes a whole number from 0 to 4294967295");
            }
            options.composite.seed = static_cast<uint64_t>(number);
        } else if (option == "--sampling") {
            if (value == "13.5") {
                options.composite.sampling = Sampling::Rec601;
            } else if (value == "4fsc") {
                options.composite.sampling = Sampling::FourFsc;
            } else {
                return usageError("--sampling takes 13.5 or 4fsc");
            }
        } else if (option == "--decoder") {
            if (value == "notch") {
                options.composite.decoder = ChromaDecoder::Notch;
            } else if (value == "comb") {
                options.composite.decoder = ChromaDecoder::Comb;
            } else {
                return usageError("--decoder takes notch or comb");
            }
        } else if (option == "--scan") {
            if (value == "interlaced") {
                options.composite.scan = FieldOrder::TopFirst;
            } else if (value == "interlaced-bff") {
                options.composite.scan = FieldOrder::BottomFirst;
            } else if (value == "progressive") {
                options.composite.scan = FieldOrder::Progressive;
            } else {
                return usageError("--scan takes interlaced, interlaced-bff or progressive");
            }
            // Marks an explicit scan choice, since with --input the clip's own scan otherwise
            // applies.
            options.scanGiven = true;
        } else if (option == "--notch-depth") {
            if (!parseNumber(value.c_str(), 0, 120, number)) {
                return usageError("--notch-depth takes decibels from 0 to 120");
            }
            options.composite.notchDepthDb = number;
        } else if (option == "--noise") {
            if (!parseNumber(value.c_str(), 0, 64, number)) {
                return usageError("--noise takes a standard deviation from 0 to 64 codes");
            }
            options.composite.noiseCodes = number;
        } else {
            return usageError("unknown option " + option);
        }
    }
    if (options.dirtyPath.empty()) return usageError("--dirty FILE is required");
    // Applied only after every option is read, so --system pal works whether it comes before or
    // after --size, and an explicit --size always wins. Only the height changes here.
    if (options.composite.system == ColourSystem::Pal && !options.sizeGiven) options.height = 576;
    std::string error;
    // On failure runSimulator leaves its reason in error, which is printed without the --help hint
    // because the command line itself was valid.
    if (!runSimulator(options, error)) {
        std::fprintf(stderr, "venthra-composite: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace venthra

int main(int argc, char** argv) {
    return venthra::run(argc, argv);
}
