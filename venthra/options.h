// The command line: the filter's sliders and check boxes (from the one settings table) plus
// what a command-line host needs on top: files, codec, threads, kernel level, preview.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
}

#include "core/settings.h"
#include "venthra/kernel_choice.h"

namespace venthra {

// Each worker holds a window of about two decoded frames; beyond this the memory grows for no
// gain at the frame sizes the filter takes.
inline constexpr int kMaxThreads = 64;

// Which encoder writes the default FFV1 output: automatic uses venthra's own where it covers
// the stream and writes libavcodec's bytes, else libavcodec's.
enum class Ffv1EncoderChoice { automatic, own, libavcodec };

struct PreviewRequest {
    bool wanted = false;
    std::vector<int64_t> frames;  // sorted, without repeats
    std::string path;
};

// Where the preview of one frame goes: the given name for a single frame, otherwise the name
// with "-N" before its extension (check.png: check-100.png, check-900.png, ...).
std::string PreviewPath(const PreviewRequest& preview, int64_t frame);

struct Options {
    std::array<int32_t, kTrackCount> tracks{};
    std::array<int32_t, kCheckCount> checks{};
    std::array<bool, kTrackCount> trackGiven{};  // on the command line, not the default
    std::vector<int64_t> keyFrames;              // sorted, without repeats
    bool keyFramesGiven = false;
    KernelChoice kernels;  // default: auto
    int threads = 0;       // 0: one per core
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool strict = false;     // the first damaged frame ends the run
    bool overwrite = false;  // -y: an existing output file may be replaced
    bool adaptive = false;   // the temporal pass where it cleans, the line passes elsewhere
    PreviewRequest preview;
    std::string codec;                      // empty: the lossless default for the container
    std::vector<std::string> codecOptions;  // KEY=VALUE
    Ffv1EncoderChoice ffv1Encoder = Ffv1EncoderChoice::automatic;
    // --field-order: unknown unless given; when given it replaces what the input states.
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    std::string input;                // the first (or only) input
    std::vector<std::string> inputs;  // every input, in the order given
    std::string output;
    std::string outputDirectory;  // -O: one output per input, named after it
    std::string outputExtension = "mkv";
    bool outputExtensionGiven = false;
    // --frames: only these frames (numbered from 0) are filtered and written; -1 as last: to
    // the end of the input.
    int64_t firstFrame = 0;
    int64_t lastFrame = -1;
    bool framesGiven = false;
};

struct ParseResult {
    bool ok = true;
    std::string error;  // one line, without the program name
};

// Defaults come from the settings table; a value outside a slider's range is an error that
// names the range.
ParseResult ParseOptions(int argc, const char* const* argv, Options* options);

std::string HelpText();

// Frame numbers from "3,10,250" or, with "@FILE", one per line.
ParseResult ParseKeyFrameList(const std::string& text, std::vector<int64_t>* frames);

// The region tracks for a frame of this size: what was not given covers the whole frame; what
// was given must lie inside the frame and leave a region of at least two rows and two columns.
// A failure is a usage error.
ParseResult ResolveRegion(const Options& options, int32_t width, int32_t height,
                          std::array<int32_t, kTrackCount>* tracks);

// "A-B" (both included) or "A-" (to the end), frames numbered from 0.
ParseResult ParseFrameRange(const std::string& text, int64_t* first, int64_t* last);

// "venthra <version>" and the FFmpeg library versions, one per line.
std::string VersionText();

}  // namespace venthra
