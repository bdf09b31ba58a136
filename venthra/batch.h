// A collection: several inputs, one output each in a directory, one after another. A file that
// fails does not stop the others; what each came to is said as it ends and in a table at the
// end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "venthra/options.h"

namespace venthra {

// What one file's run reports back for the table.
struct FileOutcome {
    int64_t frames = 0;   // frames written
    int64_t damaged = 0;  // frames the decoder reported as damaged
};

enum class FileStatus { done, skipped, failed };

struct FileRow {
    std::string input;
    std::string output;
    FileStatus status = FileStatus::failed;
    FileOutcome outcome;
    double seconds = 0;
};

// "dir" + "tapes/a.avi" + "mkv" -> "dir/a.mkv".
std::string CollectionOutputPath(const std::string& directory, const std::string& input,
                                 const std::string& extension);

// The output path of every input, or false with a line naming the first two inputs that would
// write the same output.
bool PlanCollection(const Options& options, std::vector<std::string>* outputs, std::string* error);

// The closing table, one row per input, then a line of totals.
std::string CollectionTable(const std::vector<FileRow>& rows);

// Runs one input into options.output (set per file); returns the exit status.
using RunOneFile = std::function<int(const Options& options, FileOutcome* outcome)>;

// Every input of options into options.outputDirectory; the exit status of the whole.
int RunCollection(const Options& options, const RunOneFile& runOne);

}  // namespace venthra
