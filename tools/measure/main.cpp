// venthra-measure: compares a clip with its clean original.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "tools/composite_sim/composite.h"
#include "tools/measure/dot_measure.h"

namespace venthra {
namespace {

// Printed on --help. It is also the reference for the output fields written at the end of run.
const char kUsage[] =
    "usage: venthra-measure [options] CLEAN.y4m TEST.y4m\n"
    "\n"
    "Prints one line: the frame count, the luma PSNR of TEST against CLEAN in dB, and dot_rms,\n"
    "the RMS (in 8-bit luma codes) of their luma difference band-passed around the colour\n"
    "subcarrier's frequency along a line: the dot crawl that is left. Both clips are 8-bit\n"
    "4:2:0 YUV4MPEG2 of the same size and length.\n"
    "\n"
    "  --sampling 13.5|4fsc   how the clips were sampled (default 13.5 MHz)\n"
    "  --system ntsc|pal      whose subcarrier sets the dot frequency (default ntsc)\n"
    "  --mask-from CLIP.y4m   also split the figures between still and moving pixels: a pixel\n"
    "                         moves where CLIP's luma differs from its previous or next frame\n"
    "                         by more than 2 codes, grown by 2 pixels every way. CLIP is\n"
    "                         usually CLEAN. Adds moving_share (the share of moving pixels),\n"
    "                         still_psnr_y, still_dot_rms, moving_psnr_y and moving_dot_rms;\n"
    "                         a figure over no pixels is n/a.\n";

// Prints the message to stderr and returns `status`, so callers can `return fail(...)`. Status 2
// is for command-line mistakes and 1 for file or data faults.
int fail(const std::string& message, int status) {
    std::fprintf(stderr, "venthra-measure: %s\n", message.c_str());
    return status;
}

// n/a when no samples were counted, inf when nothing differed, otherwise two decimals.
std::string psnrText(const LumaComparison& totals) {
    const double psnr = lumaPsnr(totals);
    if (std::isnan(psnr)) return "n/a";
    if (std::isinf(psnr)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", psnr);
    return text;
}

// n/a when no dot samples were counted, so an empty part is not printed as a perfect 0.000.
std::string dotText(const LumaComparison& totals) {
    if (totals.dotSamples == 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", dotRms(totals));
    return text;
}

// One input clip: its path, its open file and the format read from its header.
struct Clip {
    std::string path;
    std::FILE* file = nullptr;
    Y4mFormat format;
};

// Reads the next frame; false at the end, or on a fault with `error` naming the clip.
bool nextFrame(Clip& clip, long number, Frame420& frame, std::string& error) {
    // readY4mFrame returning false with an empty error means the clip has ended.
    if (readY4mFrame(clip.file, clip.format, frame, error)) return true;
    if (!error.empty()) error = clip.path + ": frame " + std::to_string(number) + ": " + error;
    return false;
}

int run(int argc, char** argv) {
    Sampling sampling = Sampling::Rec601;
    ColourSystem system = ColourSystem::Ntsc;
    // clips[2] is opened only when --mask-from gives it a path.
    Clip clips[3];  // clean, test, mask source
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // When a value is missing, the i+1 < argc test fails and the argument reaches the
        // unknown-option branch, which reports it.
        if (arg == "--sampling" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value == "13.5") {
                sampling = Sampling::Rec601;
            } else if (value == "4fsc") {
                sampling = Sampling::FourFsc;
            } else {
                return fail("--sampling takes 13.5 or 4fsc", 2);
            }
        } else if (arg == "--system" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value == "ntsc") {
                system = ColourSystem::Ntsc;
            } else if (value == "pal") {
                system = ColourSystem::Pal;
            } else {
                return fail("--system takes ntsc or pal", 2);
            }
        } else if (arg == "--mask-from" && i + 1 < argc) {
            clips[2].path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option or missing value: " + arg + " (see --help)", 2);
        } else if (pathCount < 2) {
            // The first path is CLEAN and the second TEST.
            clips[pathCount++].path = arg;
        } else {
            return fail("two clips are compared, not more (see --help)", 2);
        }
    }
    if (pathCount != 2) return fail("needs CLEAN.y4m and TEST.y4m (see --help)", 2);
    const bool masked = !clips[2].path.empty();

    std::string error;
    // Every clip opened must have the same width and height as CLEAN. clips[0] is compared with
    // itself, which always passes.
    for (int i = 0; i < (masked ? 3 : 2); ++i) {
        Clip& clip = clips[i];
        clip.file = std::fopen(clip.path.c_str(), "rb");
        if (!clip.file) return fail("cannot open " + clip.path + ": " + std::strerror(errno), 1);
        if (!readY4mHeader(clip.file, clip.format, error)) return fail(clip.path + ": " + error, 1);
        if (clip.format.width != clips[0].format.width ||
            clip.format.height != clips[0].format.height) {
            return fail(clip.path + " differs in size from " + clips[0].path, 1);
        }
    }
    DotMeasure measure;
    // For example, NTSC at 13.5 MHz gives 140/528 = 35/132 ≈ 0.265 cycles a pixel.
    prepareDotMeasure(measure, subcarrierCyclesPerPixel(system, sampling), clips[0].format.width);
    RegionComparison totals;
    Frame420 frames[2];
    // The mask source is read one frame ahead: each frame's motion needs the next one.
    Frame420 maskPrevious, maskCurrent, maskNext;
    bool haveMaskNext = false;
    std::vector<uint8_t> moving, scratch;
    if (masked) {
        // Primes the look-ahead: maskNext holds the mask clip's frame 0 before the loop starts.
        if (!nextFrame(clips[2], 0, maskNext, error)) {
            return error.empty() ? fail(clips[2].path + " has no frames", 1) : fail(error, 1);
        }
        haveMaskNext = true;
    }
    // Each pass reads one frame from CLEAN and one from TEST. Both must end on the same pass.
    for (long n = 0;; ++n) {
        bool read[2];
        for (int i = 0; i < 2; ++i) {
            read[i] = nextFrame(clips[i], n, frames[i], error);
            if (!read[i] && !error.empty()) return fail(error, 1);
        }
        // One clip ended while the other still had a frame.
        if (read[0] != read[1]) return fail("the clips differ in length", 1);
        if (!read[0]) {
            // The clips have ended but the mask clip still holds frame n unread, so it is longer.
            if (haveMaskNext) return fail(clips[2].path + " is longer than the clips", 1);
            break;
        }
        if (!masked) {
            addFrame(measure, frames[0], frames[1], totals.whole);
            continue;
        }
        // The mask clip ran out before frame n of the clips.
        if (!haveMaskNext) return fail(clips[2].path + " is shorter than the clips", 1);
        // Rotates the three mask buffers by swapping rather than copying. maskNext is then left
        // with the oldest buffer, which the next read overwrites.
        std::swap(maskPrevious, maskCurrent);
        std::swap(maskCurrent, maskNext);
        haveMaskNext = nextFrame(clips[2], n + 1, maskNext, error);
        if (!error.empty()) return fail(error, 1);
        // Frame 0 has no previous frame, and the mask clip's last frame has no next one.
        // findMotion then compares against only the side that exists.
        findMotion(n > 0 ? &maskPrevious : nullptr, maskCurrent, haveMaskNext ? &maskNext : nullptr,
                   scratch, moving);
        addFrame(measure, frames[0], frames[1], moving, totals);
    }
    for (Clip& clip : clips) {
        if (clip.file) std::fclose(clip.file);
    }
    // The whole-picture dot_rms is printed from dotRms directly, so it reads 0.000 rather than n/a
    // when no samples were counted.
    std::printf("frames=%ld psnr_y=%s dot_rms=%.3f", totals.whole.frames,
                psnrText(totals.whole).c_str(), dotRms(totals.whole));
    if (masked) {
        // The share of luma samples whose mask marked them as moving, over all frames.
        const double share =
            totals.whole.samples > 0 ? totals.moving.samples / totals.whole.samples : 0.0;
        std::printf(
            " moving_share=%.3f still_psnr_y=%s still_dot_rms=%s moving_psnr_y=%s "
            "moving_dot_rms=%s",
            share, psnrText(totals.still).c_str(), dotText(totals.still).c_str(),
            psnrText(totals.moving).c_str(), dotText(totals.moving).c_str());
    }
    std::printf("\n");
    return 0;
}

}  // namespace
}  // namespace venthra

int main(int argc, char** argv) {
    return venthra::run(argc, argv);
}
