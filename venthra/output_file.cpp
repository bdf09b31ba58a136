/*
 * Decides where the output's bytes are written and how they reach their final name. A new name or
 * an existing regular file is written under a hidden temporary name holding the process id, which
 * is registered for removal on interrupt while pending and moved into place at the end, replacing
 * nothing unless overwrite is set; stdout goes to FFmpeg's pipe:1, and devices and named pipes are
 * written in place. OutputFile's pending flag links the steps: StartWriting sets it, and
 * PublishOutput, KeepIncompleteOutput and DiscardOutput clear it through Settle, after which they
 * do nothing. Temporary files left by processes that are gone are found by their names and
 * removed.
 */
#include "venthra/output_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "venthra/interrupt_cleanup.h"

namespace venthra {
namespace {

// "out/clip.mkv" gives "out/" with its slash, and a bare name gives "", so directory plus name
// rebuilds a relative path.
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StatPath(const std::string& path, struct stat* info) {
    // "-" stands for stdin, whose descriptor is examined so an input read from stdin can still be
    // compared with the output.
    if (path == "-") return fstat(STDIN_FILENO, info) == 0;
    return stat(path.c_str(), info) == 0;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

void Settle(OutputFile& file) {
    file.pending = false;
    RemoveOnInterrupt(nullptr);
}

const char kTemporaryMark[] = ".venthra-";
const char kTemporaryEnd[] = ".partial";

// The process that made a temporary file, from its name; -1 when the name is not one.
pid_t MakerOf(const std::string& name) {
    // ".clip.mkv.venthra-4321.partial" loses ".partial", finds the mark at index 9 (above 0, so a
    // name is left before it) and reads digits "4321", giving 4321.
    const size_t endLength = sizeof kTemporaryEnd - 1;
    if (name.size() < 2 || name[0] != '.' || name.size() <= endLength ||
        name.compare(name.size() - endLength, endLength, kTemporaryEnd) != 0) {
        return -1;
    }
    const std::string stem = name.substr(0, name.size() - endLength);
    const size_t mark = stem.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark == 0) return -1;
    const std::string digits = stem.substr(mark + sizeof kTemporaryMark - 1);
    // At most nine digits, so the number fits a 32-bit pid_t.
    if (digits.empty() || digits.size() > 9) return -1;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
    }
    return static_cast<pid_t>(std::stol(digits));
}

std::string SizeText(off_t bytes) {
    // Sizes round down by shifting: 1572864 bytes gives 1 MB, 1536 bytes 1 kB.
    if (bytes >= (off_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (off_t{1} << 10)) return std::to_string(bytes >> 10) + " kB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

// Files named for this process or for no valid process id are skipped; an unreadable directory
// gives an empty list.
std::vector<std::string> RemoveAbandonedTemporaryFiles(const std::string& path) {
    std::vector<std::string> removed;
    const std::string directory = DirectoryOf(path);
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return removed;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        const pid_t maker = MakerOf(name);
        if (maker <= 0 || maker == getpid()) continue;
        // Alive, or someone else's to ask about: kept.
        if (kill(maker, 0) == 0 || errno != ESRCH) continue;
        const std::string found = directory + name;
        struct stat info {};
        // Only regular files are removed, and lstat keeps a link from being followed.
        if (lstat(found.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (unlink(found.c_str()) == 0) {
            removed.push_back(found + " (" + SizeText(info.st_size) + ", left by process " +
                              std::to_string(maker) + ", which is gone)");
        }
    }
    closedir(listing);
    return removed;
}

// "out/clip.mkv" under process 4321 gives "out/.clip.mkv.venthra-4321.partial", the form MakerOf
// reads back.
std::string TemporaryNameFor(const std::string& path) {
    return DirectoryOf(path) + "." + NameOf(path) + ".venthra-" + std::to_string(getpid()) +
           ".partial";
}

// A hard link fails on an existing name rather than replacing it, so a file that appeared
// while the run went on is not lost either. Where the file system has no hard links, a check
// just before the rename does.
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
    // Returns 0 on success, or an errno value with EEXIST meaning the target name is taken; after
    // a link the temporary name is unlinked.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    if (Exists(to)) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool CheckOutputIsSafe(const std::string& inputPath, const std::string& outputPath, bool overwrite,
                       std::string* error) {
    // Stdout and a path with nothing there cannot lose anything.
    if (outputPath == "-") return true;
    struct stat output {};
    if (stat(outputPath.c_str(), &output) != 0) return true;  // nothing there to lose
    struct stat input {};
    // The same device and inode means the same file, so a link or another spelling of the input is
    // refused, even with overwrite.
    if (StatPath(inputPath, &input) && input.st_dev == output.st_dev &&
        input.st_ino == output.st_ino) {
        *error = outputPath + " is the input itself" +
                 (outputPath == inputPath ? std::string() : " (through another path or a link)") +
                 "; write the output to another file";
        return false;
    }
    // Devices and named pipes hold nothing that writing to them would destroy.
    if (S_ISREG(output.st_mode) && !overwrite) {
        *error = outputPath + " already exists; add -y (--overwrite) to replace it";
        return false;
    }
    return true;
}

OutputFile PlanOutputFile(const std::string& path, bool overwrite) {
    OutputFile file;
    file.path = path;
    file.overwrite = overwrite;
    struct stat info {};
    if (path == "-") {
        file.target = OutputTarget::standardOutput;
        file.writePath = "pipe:1";
    } else if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        file.target = OutputTarget::temporaryFile;
        file.writePath = TemporaryNameFor(path);
    } else {
        file.target = OutputTarget::inPlace;
        file.writePath = path;
    }
    return file;
}

void StartWriting(OutputFile& file) {
    // Only temporary files are tracked, so the other targets never become pending.
    if (file.target != OutputTarget::temporaryFile) return;
    RemoveOnInterrupt(file.writePath.c_str());
    file.pending = true;
}

bool PublishOutput(OutputFile& file, std::string* error) {
    // Nothing is pending for stdout, an in-place target or a file already settled.
    if (!file.pending) return true;
    // With overwrite a plain rename replaces any file at the path; without it,
    // MoveWithoutReplacing refuses a taken name.
    const int failure =
        file.overwrite ? (std::rename(file.writePath.c_str(), file.path.c_str()) == 0 ? 0 : errno)
                       : MoveWithoutReplacing(file.writePath, file.path);
    // The file that appeared is kept and the finished output deleted, so nothing at the path is
    // lost.
    if (failure == EEXIST) {
        *error = file.path +
                 " appeared while the output was written; it is kept, and the output "
                 "is not (add -y to replace it)";
        DiscardOutput(file);
        return false;
    }
    if (failure != 0) {
        *error =
            "cannot rename the finished output to " + file.path + ": " + std::strerror(failure);
        DiscardOutput(file);
        return false;
    }
    Settle(file);
    return true;
}

bool KeepIncompleteOutput(OutputFile& file, int64_t frames, std::string* keptPath,
                          std::string* error) {
    if (!file.pending) return true;
    // Attempt 1 has no suffix; attempts 2 to 999 add "-2" and up until a free name turns up.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string name = IncompleteName(file.path, frames, attempt);
        const int failure = MoveWithoutReplacing(file.writePath, name);
        if (failure == EEXIST) continue;
        if (failure != 0) {
            *error = "cannot keep the finished frames as " + name + ": " + std::strerror(failure);
            DiscardOutput(file);
            return false;
        }
        Settle(file);
        *keptPath = name;
        return true;
    }
    *error = "cannot keep the finished frames: every name like " +
             IncompleteName(file.path, frames, 1) + " is taken";
    DiscardOutput(file);
    return false;
}

void DiscardOutput(OutputFile& file) {
    if (!file.pending) return;
    unlink(file.writePath.c_str());
    Settle(file);
}

// "out/clip.mkv" with 120 frames on attempt 2 gives "out/clip.incomplete-120-frames-2.mkv"; one
// frame reads "-frame".
std::string IncompleteName(const std::string& path, int64_t frames, int attempt) {
    const std::string directory = DirectoryOf(path);
    const std::string name = NameOf(path);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    std::string marked =
        stem + ".incomplete-" + std::to_string(frames) + (frames == 1 ? "-frame" : "-frames");
    if (attempt > 1) marked += "-" + std::to_string(attempt);
    return directory + marked + extension;
}

}  // namespace venthra
