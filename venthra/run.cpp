#include "venthra/run.h"

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "venthra/input.h"
#include "venthra/interrupt_cleanup.h"
#include "venthra/options.h"
#include "venthra/output.h"
#include "venthra/pipeline.h"
#include "venthra/preview.h"
#include "venthra/progress.h"

extern "C" {
#include <libavutil/log.h>
}

namespace venthra {
namespace {

void Report(const std::string& message) {
    std::fprintf(stderr, "venthra: %s\n", message.c_str());
}

int DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores > static_cast<unsigned>(kMaxThreads) ? kMaxThreads : static_cast<int>(cores);
}

}  // namespace

int RunProgram(int argc, const char* const* argv) {
#if defined(__GLIBC__)
    // Packets, frames and encoded packets of a few hundred kilobytes come and go with every
    // frame. By default glibc returns blocks of that size to the kernel and maps them afresh,
    // so that every frame faults its pages in again; kept in the heap, the same memory serves
    // frame after frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    // A closed pipe must end in an error message and a failure status, not a silent signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file size limit: the write fails with "File too large" and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    InstallInterruptCleanup();
    av_log_set_level(AV_LOG_QUIET);

    Options options;
    const ParseResult parsed = ParseOptions(argc, argv, &options);
    if (!parsed.ok) {
        Report(parsed.error);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitSuccess;
    }
    ProcessorLevel level = LevelScalar;
    const ParseResult kernels = ResolveKernelLevel(options.kernels, &level);
    if (!kernels.ok) {
        Report(kernels.error);
        return kExitUsage;
    }
    if (options.output == "-" && isatty(STDOUT_FILENO)) {
        Report("will not write a video stream to a terminal; redirect stdout or use -o FILE");
        return kExitUsage;
    }

    std::string error;
    Input input;
    if (!OpenInput(options.input, &input, &error) || !CheckInputCanBeFiltered(input, &error)) {
        Report(error);
        CloseInput(&input);
        return kExitFailure;
    }

    Output output;
    const bool writing = !options.output.empty();
    if (writing) {
        const OutputRequest request{options.output, options.input, options.overwrite, options.codec,
                                    options.codecOptions};
        if (!OpenOutput(request, input, &output, &error)) {
            Report(error);
            AbandonOutput(&output);
            CloseInput(&input);
            return kExitFailure;
        }
    }

    FilterSetup setup;
    setup.tracks = options.tracks;
    setup.checks = options.checks;
    setup.keyFrames = &options.keyFrames;
    setup.level = level;
    setup.threads = options.threads > 0 ? options.threads : DefaultThreads();
    if (setup.threads > kMaxThreads) setup.threads = kMaxThreads;
    if (!writing) setup.lastFrameWanted = options.preview.frame;

    Progress progress =
        StartProgress(!options.quiet && writing && isatty(STDERR_FILENO), input.expectedFrames);
    FrameSink sink;
    // Video frames arrive on the pipeline's writer thread, other packets on this one; the
    // muxer takes one at a time.
    std::mutex muxer;
    sink.takeFrame = [&](int64_t frame, const AVFrame* source, AVFrame* result,
                         std::string* sinkError) {
        if (options.preview.wanted && frame == options.preview.frame &&
            !WritePreview(options.preview.path, source, result, input.layout, input.fullRange,
                          sinkError)) {
            return false;
        }
        std::lock_guard<std::mutex> lock(muxer);
        return !writing || WriteVideoFrame(output, result, sinkError);
    };
    sink.takePacket = [&](AVPacket* packet, std::string* sinkError) {
        std::lock_guard<std::mutex> lock(muxer);
        return !writing || CopyPacket(output, packet, sinkError);
    };
    sink.progress = [&](int64_t done) { ShowProgress(progress, done); };

    int64_t framesDone = 0;
    bool goodFramesKept = false;
    bool ok = RunPipeline(input, setup, sink, &framesDone, &error, &goodFramesKept);
    if (ok && options.preview.wanted && framesDone <= options.preview.frame) {
        error = "frame " + std::to_string(options.preview.frame) +
                " is past the end of the input (" + std::to_string(framesDone) +
                " frames, numbered from 0)";
        ok = false;
    }
    if (ok && writing) ok = FinishOutput(output, &error);
    // A damaged input still fails, but the whole frames before the damage are kept as a
    // finished file beside the output, never in its place; the one line names the damage and
    // that file (or what stopped the finishing).
    if (goodFramesKept && writing) {
        std::string keptPath, finishError;
        if (!KeepFinishedFrames(output, &keptPath, &finishError)) {
            error = finishError;
        } else if (!keptPath.empty()) {
            error += "; the " + std::to_string(output.framesWritten) +
                     " whole frames before it are kept in " + keptPath;
        }
    }
    EndProgress(progress, framesDone);
    // What was left out is said after a success only, so a failure stays one line.
    if (ok && !options.quiet) {
        for (const std::string& note : output.notes) Report(note);
    }
    if (writing) AbandonOutput(&output);
    CloseInput(&input);
    if (!ok) {
        Report(error);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace venthra
