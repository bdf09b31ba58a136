/*
 * Runs several inputs one after another, each into its own output in one directory. PlanCollection
 * derives every output path first and refuses a clash before anything is made. RunCollection then
 * makes the directory and, for each input, checks it against its output, skips an output that is
 * already finished unless overwrite is set, or hands a copy of the options narrowed to that file
 * to the caller's runOne. Each file gets a line on stderr as it ends, CollectionTable sums all
 * rows at the end, and any failed row makes the exit status a failure.
 */
#include "venthra/batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "venthra/output_file.h"
#include "venthra/run.h"

namespace venthra {
namespace {

// The part after the last slash, or the whole path when it has none: "tapes/a.avi" gives "a.avi";
// a path ending in '/' gives an empty name.
std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the directory and any missing parents, as mkdir -p does.
bool MakeDirectories(const std::string& path, std::string* error) {
    // Tries each prefix that ends just before a slash, then the whole path: "out/sub" tries "out",
    // then "out/sub". Starting at 1 skips the empty prefix of an absolute path. An empty path
    // skips the loop and fails the stat check below.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
        *error = "cannot make the output directory " + part + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // EEXIST also passes when the existing entry is a file, so only this final check catches a
    // path that is not a directory.
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "-O " + path + " is not a directory";
        return false;
    }
    return true;
}

// An output already at its final name was renamed there complete.
bool IsFinishedOutput(const std::string& path) {
    struct stat info {};
    // Only a regular file counts; a missing path or a directory at that name is not finished.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const char* StatusName(FileStatus status) {
    switch (status) {
        case FileStatus::done:
            return "done";
        case FileStatus::skipped:
            return "skipped";
        case FileStatus::failed:
            return "FAILED";
    }
    // Not reached for the three enumerators; it gives every path a return value.
    return "";
}

std::string Seconds(double seconds) {
    char text[32];
    // One decimal, rounded by printf: 1.25 gives "1.2 s" and 1.75 gives "1.8 s", as batch_test
    // expects.
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

void Say(const std::string& line) {
    std::fprintf(stderr, "venthra: %s\n", line.c_str());
    // Flushed so that each file's line shows as that file ends, before the next run starts.
    std::fflush(stderr);
}

}  // namespace

std::string CollectionOutputPath(const std::string& directory, const std::string& input,
                                 const std::string& extension) {
    const std::string name = NameOf(input);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    const std::string stem = dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
    // No second slash is added: "out/" and "tape1" give "out/tape1.mkv", and "/" and "a" give
    // "/a.mkv".
    const bool slashEnded = !directory.empty() && directory.back() == '/';
    return directory + (slashEnded ? "" : "/") + stem + "." + extension;
}

bool PlanCollection(const Options& options, std::vector<std::string>* outputs, std::string* error) {
    outputs->clear();
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string output = CollectionOutputPath(options.outputDirectory, options.inputs[i],
                                                        options.outputExtension);
        // Each new path is compared with every earlier one, so the error names the earlier input
        // first. The comparison is on exact strings.
        for (size_t j = 0; j < i; ++j) {
            if ((*outputs)[j] != output) continue;
            *error = options.inputs[j] + " and " + options.inputs[i] +
                     " would both be written to " + output +
                     "; rename one, or run them into different directories";
            return false;
        }
        outputs->push_back(output);
    }
    return true;
}

std::string CollectionTable(const std::vector<FileRow>& rows) {
    std::string table = "  frames  damaged      time  status   input -> output\n";
    // Indexed by the enum's value: done 0, skipped 1, failed 2, in the order FileStatus declares
    // them.
    int64_t counts[3] = {0, 0, 0};
    int64_t frames = 0;
    double seconds = 0;
    for (const FileRow& row : rows) {
        char line[96];
        // Fixed columns: frames and damaged right-aligned in 8, time in 9, status left-aligned in
        // 8, so 30 frames with 2 damaged in 1.25 s, done, give "      30        2     1.2 s  done
        // ".
        std::snprintf(line, sizeof line, "%8" PRId64 " %8" PRId64 " %9s  %-8s ", row.outcome.frames,
                      row.outcome.damaged, Seconds(row.seconds).c_str(), StatusName(row.status));
        table += line + row.input + " -> " + row.output + "\n";
        ++counts[static_cast<int>(row.status)];
        frames += row.outcome.frames;
        seconds += row.seconds;
    }
    table += "  " + std::to_string(rows.size()) + (rows.size() == 1 ? " input: " : " inputs: ") +
             std::to_string(counts[0]) + " done, " + std::to_string(counts[1]) +
             " skipped (output already there), " + std::to_string(counts[2]) + " failed; " +
             std::to_string(frames) + " frames written in " + Seconds(seconds) + "\n";
    return table;
}

int RunCollection(const Options& options, const RunOneFile& runOne) {
    std::vector<std::string> outputs;
    std::string error;
    // A clash returns the usage status before MakeDirectories, so no directory is made.
    if (!PlanCollection(options, &outputs, &error)) {
        Say(error);
        return kExitUsage;
    }
    if (!MakeDirectories(options.outputDirectory, &error)) {
        Say(error);
        return kExitFailure;
    }
    std::vector<FileRow> rows;
    const std::string count = std::to_string(options.inputs.size());
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        FileRow row;
        row.input = options.inputs[i];
        row.output = outputs[i];
        const std::string place = "[" + std::to_string(i + 1) + "/" + count + "] " + row.input;
        // Timed from before the checks, so skipped and failed rows also carry a time.
        const auto start = std::chrono::steady_clock::now();
        // The input-itself check comes first: an input that is its own output is no finished
        // output to skip.
        if (!CheckOutputIsSafe(row.input, row.output, true, &error)) {
            Say(place + ": " + error);
            row.status = FileStatus::failed;
        } else if (!options.overwrite && IsFinishedOutput(row.output)) {
            row.status = FileStatus::skipped;
        } else {
            // The copy names one input and its output and has no output directory, so it describes
            // a single-file run.
            Options one = options;
            one.input = row.input;
            one.inputs = {row.input};
            one.output = row.output;
            one.outputDirectory.clear();
            // Any status other than kExitSuccess marks the row failed. The outcome runOne fills in
            // stays in the row for the line and the table.
            row.status =
                runOne(one, &row.outcome) == kExitSuccess ? FileStatus::done : FileStatus::failed;
        }
        row.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string line = place + ": ";
        switch (row.status) {
            case FileStatus::done:
                line += "done, " + std::to_string(row.outcome.frames) + " frames";
                if (row.outcome.damaged > 0) {
                    line += " (" + std::to_string(row.outcome.damaged) + " damaged)";
                }
                line += " in " + Seconds(row.seconds) + " -> " + row.output;
                break;
            case FileStatus::skipped:
                line += "skipped, " + row.output + " is already there (add -y to redo it)";
                break;
            case FileStatus::failed:
                line += "FAILED after " + Seconds(row.seconds);
                break;
        }
        Say(line);
        rows.push_back(row);
    }
    std::fputs(CollectionTable(rows).c_str(), stderr);
    // Skipped rows count as success, so a run in which every output was already there exits with
    // success.
    for (const FileRow& row : rows) {
        if (row.status == FileStatus::failed) return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace venthra
