#include "venthra/run.h"

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "venthra/batch.h"
#include "venthra/ffmpeg_log.h"
#include "venthra/input.h"
#include "venthra/interrupt_cleanup.h"
#include "venthra/options.h"
#include "venthra/output.h"
#include "venthra/output_file.h"
#include "venthra/pipeline.h"
#include "venthra/preview.h"
#include "venthra/preview_frames.h"
#include "venthra/progress.h"

namespace venthra {
namespace {

// In a collection, every message names the input it is about.
std::string reportSubject;

void Report(const std::string& message) {
    const std::string subject = reportSubject.empty() ? "" : reportSubject + ": ";
    std::fprintf(stderr, "venthra: %s%s\n", subject.c_str(), message.c_str());
}

int DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores > static_cast<unsigned>(kMaxThreads) ? kMaxThreads : static_cast<int>(cores);
}

void SetUpProcess() {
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
    InstallLogCounter();
}

// Closes the output on every path; a file not finished is removed.
struct OutputGuard {
    Output output;
    bool opened = false;
    ~OutputGuard() {
        if (opened) AbandonOutput(&output);
    }
};

// Everything decided before the input is read: options, kernel level, where frames go.
struct Plan {
    Options options;
    FilterSetup setup;
    bool writing = false;
};

// Parses the command line. Returns -1 to go on, or the exit status to end with.
int MakePlan(int argc, const char* const* argv, Plan* plan) {
    Options& options = plan->options;
    const ParseResult parsed = ParseOptions(argc, argv, &options);
    if (!parsed.ok) {
        Report(parsed.error);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitSuccess;
    }
    std::string error;
    if (!ResolveKernelLevel(options.kernels, &plan->setup.level, &error)) {
        Report(error);
        return kExitUsage;
    }
    // An encoder that does not exist is a mistake in the command line, known before any work.
    const AVCodec* codec =
        options.codec.empty() ? nullptr : avcodec_find_encoder_by_name(options.codec.c_str());
    if (!options.codec.empty() && (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)) {
        Report("--codec " + options.codec + ": no such video encoder in this FFmpeg");
        return kExitUsage;
    }
    if (options.output == "-" && isatty(STDOUT_FILENO)) {
        Report("will not write a video stream to a terminal; redirect stdout or use -o FILE");
        return kExitUsage;
    }
    plan->writing = !options.output.empty() || !options.outputDirectory.empty();
    FilterSetup& setup = plan->setup;
    setup.adaptive = options.adaptive;
    setup.keyFrames = &options.keyFrames;
    setup.threads = options.threads > 0 ? options.threads : DefaultThreads();
    setup.firstFrameWanted = options.firstFrame;
    setup.lastFrameWanted = options.lastFrame;
    setup.piece = options.framesGiven;
    if (setup.threads > kMaxThreads) setup.threads = kMaxThreads;
    return -1;
}

bool OpenCheckedInput(const Options& options, Input* input, std::string* error) {
    if (!OpenInput(options.input, input, error) || !CheckInputCanBeFiltered(*input, error)) {
        return false;
    }
    input->strict = options.strict;
    if (options.fieldOrder != AV_FIELD_UNKNOWN) input->fieldOrder = options.fieldOrder;
    return true;
}

// Every preview file is checked before the input is read, as an output is, so that a refusal
// costs no work and leaves no previews made for some frames and not others.
bool CheckPreviewsAreSafe(const Options& options, std::string* error) {
    if (!options.preview.wanted) return true;
    for (const int64_t frame : options.preview.frames) {
        const std::string path = PreviewPath(options.preview, frame);
        if (path == options.output) {
            *error =
                "--preview would write " + path + ", the output; give the preview another name";
            return false;
        }
        if (!CheckOutputIsSafe(options.input, path, options.overwrite, error)) return false;
    }
    return true;
}

// Temporary files that killed runs left where this run writes are removed, and said so at once
// (a disk filled by them may be why the user runs again).
void RemoveAbandonedFiles(const Options& options) {
    std::vector<std::string> beside;
    if (!options.output.empty() && options.output != "-") beside.push_back(options.output);
    if (options.preview.wanted) beside.push_back(options.preview.path);
    std::vector<std::string> directoriesDone;
    for (const std::string& path : beside) {
        if (PlanOutputFile(path, false).target != OutputTarget::temporaryFile) continue;
        const std::string directory = path.substr(0, path.rfind('/') + 1);
        if (std::find(directoriesDone.begin(), directoriesDone.end(), directory) !=
            directoriesDone.end()) {
            continue;
        }
        directoriesDone.push_back(directory);
        for (const std::string& removed : RemoveAbandonedTemporaryFiles(path)) {
            if (!options.quiet) Report("removed " + removed);
        }
    }
}

std::string PastTheEnd(int64_t frame, int64_t frames) {
    return "frame " + std::to_string(frame) + " is past the end of the input (" +
           std::to_string(frames) + " frames, numbered from 0)";
}

// A preview past the end is refused before any filtering where the input tells its length
// without being decoded. The count leaves the demuxer near the end: the input is opened afresh.
bool CheckPreviewsWithinInput(const Options& options, Input* input, std::string* error) {
    if (!options.preview.wanted || !InputCanSeek(*input)) return true;
    const int64_t frames = CountFramesFromTheEnd(*input);
    CloseInput(input);
    *input = Input{};
    if (!OpenCheckedInput(options, input, error)) return false;
    if (frames >= 0 && options.preview.frames.back() >= frames) {
        *error = PastTheEnd(options.preview.frames.back(), frames) + "; nothing was filtered";
        return false;
    }
    return true;
}

// The whole input through the pipeline into the output (and any previews on the way).
int FilterToOutput(Plan& plan, Input& input, FileOutcome* outcome) {
    const Options& options = plan.options;
    std::string error;
    OutputGuard guard;
    Output& output = guard.output;
    OutputRequest request{
        options.output,
        options.input,
        options.overwrite,
        {options.codecOptions, options.codec, options.ffv1Encoder, plan.setup.threads}};
    // A piece of a capture carries its video only: the other streams' packets do not end on
    // its frames' boundaries, so pieces joined would repeat or drop some of them.
    request.videoOnly = options.framesGiven;
    guard.opened = true;
    if (!OpenOutput(request, input, &output, &error)) {
        Report(error);
        return kExitFailure;
    }

    const int64_t firstFrame = options.firstFrame;
    int64_t expected = input.expectedFrames;
    if (options.lastFrame >= 0) {
        expected = options.lastFrame + 1 - firstFrame;
    } else if (expected >= 0) {
        expected = std::max<int64_t>(0, expected - firstFrame);
    }
    Progress progress = StartProgress(!options.quiet && isatty(STDERR_FILENO), expected);
    PipelineHooks hooks;
    // Video frames are written on the pipeline's writer thread, other packets on this one.
    hooks.takePacket = [&](AVPacket* packet, std::string* hookError) {
        return request.videoOnly || CopyPacket(output, packet, hookError);
    };
    if (options.preview.wanted) {
        hooks.frameReady = [&](int64_t frame, const AVFrame* source, const AVFrame* result,
                               std::string* hookError) {
            return !std::binary_search(options.preview.frames.begin(), options.preview.frames.end(),
                                       frame) ||
                   WritePreview(PreviewPath(options.preview, frame), source, result, input.layout,
                                input.fullRange, options.overwrite, hookError);
        };
    }
    hooks.progress = [&](int64_t done) { ShowProgress(progress, done - firstFrame); };

    int64_t framesDone = 0;
    bool goodFramesKept = false;
    bool ok =
        RunPipeline(input, plan.setup, &output.video, hooks, &framesDone, &error, &goodFramesKept);
    // Each worker's encoder holds a buffer of tens of megabytes, which takes the system a few
    // milliseconds apiece to take back: that happens beside finishing the file.
    std::thread releaseEncoders(ReleaseWorkerEncoders, std::ref(output.video));
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joinRelease{releaseEncoders};
    // The output is whole even when a preview asked for lies past the end: it is kept, and
    // the missing preview is the run's failure.
    std::string missingPreview;
    if (ok && options.preview.wanted && framesDone <= options.preview.frames.back()) {
        missingPreview = PastTheEnd(options.preview.frames.back(), framesDone) +
                         ", so there is no preview of it; the output " + options.output +
                         " is complete";
    }
    if (ok) ok = FinishOutput(output, &error);
    // A damaged input still fails, but the whole frames before the damage are kept as a
    // finished file beside the output, never in its place; the one line names the damage and
    // that file (or what stopped the finishing).
    if (goodFramesKept) {
        std::string keptPath, finishError;
        if (!KeepFinishedFrames(output, &keptPath, &finishError)) {
            error = finishError;
        } else if (!keptPath.empty()) {
            error += "; the " + std::to_string(output.video.framesWritten) +
                     " whole frames before it are kept in " + keptPath;
        }
    }
    EndProgress(progress, std::max<int64_t>(0, framesDone - firstFrame));
    outcome->frames = output.video.framesWritten;
    if (!ok || !missingPreview.empty()) {
        Report(ok ? missingPreview : error);
        return kExitFailure;
    }
    // What was left out is said after a success only, so a failure stays one line.
    if (!options.quiet) {
        for (const std::string& note : output.notes) Report(note);
    }
    return kExitSuccess;
}

int PreviewOnly(Plan& plan, Input& input) {
    const Options& options = plan.options;
    auto reopen = [&](Input* fresh, std::string* error) {
        return OpenCheckedInput(options, fresh, error);
    };
    std::string error;
    if (!WritePreviews(input, plan.setup, options.preview, options.overwrite, reopen, &error)) {
        Report(error);
        return kExitFailure;
    }
    return kExitSuccess;
}

std::string Plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the input suffered that the run lived with, said once at the end of a good run: damaged
// frames (even with --quiet), or else what FFmpeg said about the input, by kind.
// loggedBefore: what the libraries had logged before this input was opened (in a collection,
// about the inputs before it).
void ReportInputTrouble(const Options& options, const Input& input,
                        const LogSummary& loggedBefore) {
    const std::string listed = " (ffmpeg -v warning -i INPUT -f null - lists them)";
    if (input.damagedFrames > 0 || input.damagedWithoutFrame > 0) {
        std::string line;
        if (input.damagedFrames > 0) {
            line = Plural(input.damagedFrames, "frame was", "frames were") +
                   " damaged in the input and filtered as the decoder concealed them (" +
                   DamagedFramesText(input) + ")";
            if (!input.intraOnly) line += ", and so were the frames predicted from them";
        }
        if (input.damagedWithoutFrame > 0) {
            line += (line.empty() ? "" : "; ") +
                    Plural(input.damagedWithoutFrame, "damaged picture", "damaged pictures") +
                    " the decoder could not decode at all left no frame";
        }
        Report(line + "; --strict refuses such input");
        return;
    }
    if (options.quiet) return;
    LogSummary logged = LoggedAboutInput();
    logged.notes -= loggedBefore.notes;
    logged.damage -= loggedBefore.damage;
    if (logged.damage > 0) {
        Report("no video frame was damaged, but FFmpeg logged " +
               Plural(logged.damage, "decoding error", "decoding errors") +
               " in the input's other streams" + listed);
    } else if (logged.notes > 0) {
        Report("no frame was damaged or missing; FFmpeg made " +
               Plural(logged.notes, "note", "notes") + " about the container, such as \"" +
               logged.firstNote + "\"" + listed);
    }
}

// One input into one output (or previews): everything after the command line is read.
int RunFile(Plan& plan, FileOutcome* outcome) {
    const LogSummary loggedBefore = LoggedAboutInput();
    std::string error;
    if (!CheckPreviewsAreSafe(plan.options, &error)) {
        Report(error);
        return kExitFailure;
    }
    RemoveAbandonedFiles(plan.options);
    Input input;
    if (!OpenCheckedInput(plan.options, &input, &error)) {
        Report(error);
        return kExitFailure;
    }
    if (!CheckPreviewsWithinInput(plan.options, &input, &error)) {
        Report(error);
        return kExitFailure;
    }
    std::array<int32_t, kTrackCount> tracks{};
    const ParseResult region = ResolveRegion(plan.options, input.width, input.height, &tracks);
    if (!region.ok) {
        Report(region.error);
        return kExitUsage;
    }
    ResolveFilterSettings(tracks, plan.options.checks, input.width, input.height, &plan.setup);
    const int status =
        plan.writing ? FilterToOutput(plan, input, outcome) : PreviewOnly(plan, input);
    outcome->damaged = input.damagedFrames;
    if (status == kExitSuccess) ReportInputTrouble(plan.options, input, loggedBefore);
    return status;
}

}  // namespace

int RunProgram(int argc, const char* const* argv) {
    SetUpProcess();
    Plan plan;
    const int early = MakePlan(argc, argv, &plan);
    if (early >= 0) return early;
    FileOutcome outcome;
    if (plan.options.outputDirectory.empty()) return RunFile(plan, &outcome);
    return RunCollection(plan.options, [&](const Options& one, FileOutcome* result) {
        Plan file = plan;
        file.options = one;
        file.setup.keyFrames = &file.options.keyFrames;
        reportSubject = one.input;
        const int fileStatus = RunFile(file, result);
        reportSubject.clear();
        return fileStatus;
    });
}

}  // namespace venthra
