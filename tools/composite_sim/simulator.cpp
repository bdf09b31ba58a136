/*
 * Runs the simulator. It opens the streams, takes the picture format from an input clip's Y4M
 * header or builds it from the options, and passes each frame of the clip or the rendered scene
 * through the composite codec. It writes the dirty result and, optionally, the clean frame.
 * runSimulator owns the streams and closes them on every path, keeping the first error. simulate
 * writes both headers before any frame, then loops frame by frame.
 */
#include "tools/composite_sim/simulator.h"

#include <cerrno>
#include <cstring>

namespace venthra {
namespace {

std::FILE* openStream(const std::string& path, bool forWriting, std::string& error) {
    // "-" maps to the standard streams, which closeStream only flushes and never closes.
    if (path == "-") return forWriting ? stdout : stdin;
    std::FILE* f = std::fopen(path.c_str(), forWriting ? "wb" : "rb");
    if (!f) error = "cannot open " + path + ": " + std::strerror(errno);
    return f;
}

bool closeStream(std::FILE* f, const std::string& path, std::string& error) {
    if (!f) return true;
    const bool ok = (f == stdout || f == stdin) ? std::fflush(f) == 0 : std::fclose(f) == 0;
    // A failure here fills `error` only if nothing earlier set it, so the first fault is the one
    // reported.
    if (!ok && error.empty()) error = "cannot write " + path + ": " + std::strerror(errno);
    return ok;
}

bool simulate(const SimulatorOptions& options, std::FILE* input, std::FILE* dirtyOut,
              std::FILE* cleanOut, std::string& error) {
    Y4mFormat format;
    CompositeSettings settings = options.composite;
    if (input) {
        if (!readY4mHeader(input, format, error)) {
            error = options.inputPath + ": " + error;
            return false;
        }
        // A field order given in the options overrides the clip's own. Either way the codec
        // settings and the written header end up with the same order.
        if (options.scanGiven) format.fieldOrder = settings.scan;
        settings.scan = format.fieldOrder;
    } else {
        format.width = options.width;
        format.height = options.height;
        format.fieldOrder = settings.scan;
        // The pixel shape of a 4:3 picture sampled at 13.5 MHz.
        const bool pal = settings.system == ColourSystem::Pal;
        // Only 720x576 PAL (12:11) and 720x480 NTSC (10:11) get a pixel aspect. Other sizes write
        // 0:0. For NTSC the rate stays at the Y4mFormat default.
        const bool standardSize = format.width == 720 && format.height == (pal ? 576 : 480);
        format.aspectNumerator = standardSize ? (pal ? 12 : 10) : 0;
        format.aspectDenominator = standardSize ? 11 : 0;
        if (pal) {
            format.rateNumerator = 25;
            format.rateDenominator = 1;
        }
    }
    if (!writeY4mHeader(dirtyOut, format, error)) return false;
    if (cleanOut && !writeY4mHeader(cleanOut, format, error)) return false;

    CompositeCodec codec;
    prepareCodec(codec, settings, format.width, format.height);
    SceneState scene;
    if (!input) prepareScene(scene, options.scene, settings.seed, format.width, format.height);
    Frame420 clean;
    Frame420 dirty;
    // An input clip without a frame count runs until the reader reports a clean end. A drawn scene
    // always stops after options.frames frames.
    const bool limited = !input || options.framesGiven;
    for (long n = 0; !limited || n < options.frames; ++n) {
        if (input) {
            if (!readY4mFrame(input, format, clean, error)) {
                // A false return with an empty error is the end of the clip, not a fault.
                if (error.empty()) break;
                error = options.inputPath + ": frame " + std::to_string(n) + ": " + error;
                return false;
            }
        } else {
            renderFrame(scene, n, settings.scan, clean);
        }
        simulateComposite(codec, n, clean, dirty);
        if (!writeY4mFrame(dirtyOut, dirty, error)) return false;
        if (cleanOut && !writeY4mFrame(cleanOut, clean, error)) return false;
    }
    return true;
}

}  // namespace

bool runSimulator(const SimulatorOptions& options, std::string& error) {
    error.clear();
    std::FILE* input = nullptr;
    std::FILE* dirtyOut = nullptr;
    std::FILE* cleanOut = nullptr;
    bool ok = true;
    if (!options.inputPath.empty()) {
        input = openStream(options.inputPath, false, error);
        ok = input != nullptr;
    }
    if (ok) {
        dirtyOut = openStream(options.dirtyPath, true, error);
        ok = dirtyOut != nullptr;
    }
    if (ok && !options.cleanPath.empty()) {
        cleanOut = openStream(options.cleanPath, true, error);
        ok = cleanOut != nullptr;
    }
    if (ok) ok = simulate(options, input, dirtyOut, cleanOut, error);
    // Any error from closing the input is not reported.
    if (input && input != stdin) std::fclose(input);
    // closeStream is called before `&& ok` is checked, so both outputs are flushed or closed even
    // after an earlier failure.
    ok = closeStream(dirtyOut, options.dirtyPath, error) && ok;
    ok = closeStream(cleanOut, options.cleanPath, error) && ok;
    return ok;
}

}  // namespace venthra
