// The file side of the output: refusals that protect what the user already has, the temporary
// name a file is written under, and what becomes of that file when the run ends: renamed to the
// output path when complete, kept under a name that says it is incomplete when the input failed
// part of the way, removed otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace venthra {

enum class OutputTarget {
    standardOutput,  // "-": a stream, written as it goes
    temporaryFile,   // a regular file (or none yet): written beside it, then renamed
    inPlace,         // a device or a named pipe: nothing to rename
};

struct OutputFile {
    std::string path;       // as given
    std::string writePath;  // where the bytes go
    OutputTarget target = OutputTarget::inPlace;
    bool overwrite = false;  // an existing file at path may be replaced
    bool pending = false;    // the temporary file exists and is neither renamed nor removed
};

// Refuses, in one line, an output that is the input itself (through any path or link, even
// with overwrite) and an existing file when overwrite is not given. "-" is stdin or stdout.
bool CheckOutputIsSafe(const std::string& inputPath, const std::string& outputPath, bool overwrite,
                       std::string* error);

OutputFile PlanOutputFile(const std::string& path, bool overwrite);

// The hidden name beside `path` that a file is written under until it is complete.
std::string TemporaryNameFor(const std::string& path);

// Temporary files beside `path` (of any output) that a run killed before it could clean up left
// behind: named as TemporaryNameFor names them, by a process that is gone. They are removed; the
// result says which, with their sizes, one line each.
std::vector<std::string> RemoveAbandonedTemporaryFiles(const std::string& path);

// Renames `from` to `to` only when nothing is at `to`: 0, EEXIST, or the errno of the failure.
int MoveWithoutReplacing(const std::string& from, const std::string& to);

// Just before the file at writePath is created: from here on an interrupt removes it.
void StartWriting(OutputFile& file);

// The finished temporary file becomes the output.
bool PublishOutput(OutputFile& file, std::string* error);

// The finished temporary file, holding the frames before a failure, is kept beside the output
// under a name that says so (never replacing anything); *keptPath is that name.
bool KeepIncompleteOutput(OutputFile& file, int64_t frames, std::string* keptPath,
                          std::string* error);

// After a failure: the temporary file goes.
void DiscardOutput(OutputFile& file);

// "dir/clip.mkv" with 36 frames -> "dir/clip.incomplete-36-frames.mkv"; a later attempt adds
// "-2", "-3", ... before the extension.
std::string IncompleteName(const std::string& path, int64_t frames, int attempt);

}  // namespace venthra
