// The command line: the filter's sliders and check boxes (from the one settings table) plus
// what a command-line host needs on top: files, codec, threads, kernel level, preview.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "cpu/processor_level.h"

namespace venthra {

// Each worker holds a window of about two decoded frames; beyond this the memory grows for no
// gain at the frame sizes the filter takes.
inline constexpr int kMaxThreads = 64;

enum class KernelChoice { automatic, scalar, threeDNow, sse };

struct PreviewRequest {
    bool wanted = false;
    int64_t frame = 0;
    std::string path;
};

struct Options {
    std::array<int32_t, kTrackCount> tracks{};
    std::array<int32_t, kCheckCount> checks{};
    std::vector<int64_t> keyFrames;  // sorted, without repeats
    KernelChoice kernels = KernelChoice::automatic;
    int threads = 0;  // 0: one per core
    bool quiet = false;
    bool help = false;
    PreviewRequest preview;
    std::string codec;                      // empty: the lossless default for the container
    std::vector<std::string> codecOptions;  // KEY=VALUE
    std::string input;
    std::string output;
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

// Whether this processor can run a level's instructions, and the level a choice stands for.
bool ProcessorCanRun(ProcessorLevel level);
ParseResult ResolveKernelLevel(KernelChoice choice, ProcessorLevel* level);

}  // namespace venthra
