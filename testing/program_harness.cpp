/*
 * Runs shell scripts with bash in a test directory and builds the single ffmpeg command that makes
 * a set of test clips. Clips and extra scripts declared at namespace scope collect in two
 * function-local lists, and SharedInputsScript joins them into one command line. MakeSharedInputs
 * either runs that command in the case's own directory or, when VENTHRA_TEST_INPUTS is set, fills
 * a store named by the command's hash once, under a file lock with a marker file, and copies the
 * store into the directory. The SharedInputs case at the end fills the same store ahead of the
 * other cases.
 */
#include "testing/program_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace venthra::testing {

const char* const kProgram = VENTHRA_PROGRAM;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file is replaced, not appended to, and is closed when the temporary stream ends at this
// statement.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// getline drops each newline; text ending in a newline gives no empty last line, and a last line
// without one is still kept.
std::vector<std::string> Lines(const std::string& text, bool skipEmpty) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!skipEmpty || !line.empty()) lines.push_back(line);
    }
    return lines;
}

// mkdtemp replaces the six X characters in place, so pattern holds the created path on success;
// failure gives an empty string, which RemoveTestDirectory then ignores.
std::string MakeTestDirectory(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

void RemoveTestDirectory(const std::string& directory) {
    // An empty path is skipped, so a failed MakeTestDirectory never leads to an rm command.
    if (!directory.empty()) std::system(("rm -rf '" + directory + "'").c_str());
}

ScriptRun RunScript(const std::string& directory, const std::string& script) {
    // The first line of every script sets V to the program's path, so the script body can call the
    // program as $V.
    WriteFile(directory + "/script.sh", "V='" + std::string(kProgram) + "'\n" + script + "\n");
    const std::string line = "cd '" + directory + "' && bash script.sh >stdout.txt 2>stderr.txt";
    // std::system gives -1 when no shell could run, and a shell ended by a signal has no exit
    // status; both become status -1.
    const int raw = std::system(line.c_str());
    ScriptRun run;
    run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.errors = ReadFile(directory + "/stderr.txt");
    run.output = ReadFile(directory + "/stdout.txt");
    return run;
}

Clip Picture(const std::string& name, const std::string& size, int frames,
             const std::string& pixelFormat, const std::string& extra) {
    return {name, size, frames, pixelFormat, extra, false};
}

Clip Noise(const std::string& name, const std::string& size, int frames,
           const std::string& pixelFormat) {
    return {name, size, frames, pixelFormat, "-c:v rawvideo", true};
}

namespace {

// Each source ends two frames after its clip needs (at an output rate of 5 or more where the
// clip sets one): a source that never ends can keep ffmpeg busy after every output is complete.
std::string ClipScript(const std::vector<Clip>& clips) {
    std::string inputs, outputs;
    for (size_t i = 0; i < clips.size(); ++i) {
        const Clip& c = clips[i];
        // A clip counts as setting its own output rate when its extra options contain "-r ".
        const bool ownRate = c.extra.find("-r ") != std::string::npos;
        // Example: 10 frames give (10 + 2) * 0.04 = 0.48 seconds at the source's 25 a second, or
        // 10 * 0.2 = 2 seconds when the clip sets its own rate.
        const std::string seconds =
            std::to_string(ownRate ? c.frames * 0.2 : (c.frames + 2) * 0.04);
        // Noise comes from nullsrc converted to 4:4:4 with geq filling each plane from random()
        // with a different argument; other clips use testsrc2.
        inputs += " -f lavfi -i " +
                  (c.noise ? "\"nullsrc=s=" + c.size + ":r=25:d=" + seconds +
                                 ",format=yuv444p,geq=lum='random(1)*255':"
                                 "cb='random(2)*255':cr='random(3)*255'\""
                           : "testsrc2=size=" + c.size + ":rate=25:duration=" + seconds);
        // Input i maps to output i, and -frames:v stops each output at its frame count; -strict -1
        // relaxes ffmpeg's compliance checks for the chosen pixel format.
        outputs += " -map " + std::to_string(i) + ":v -frames:v " + std::to_string(c.frames) +
                   " -pix_fmt " + c.pixelFormat + " -strict -1 " + c.extra + " " + c.name;
    }
    // All inputs come before all outputs in one command; -nostdin keeps ffmpeg off the terminal
    // and -y overwrites existing files.
    return "ffmpeg -nostdin -v error -y" + inputs + outputs;
}

// Function-local statics are constructed on first use, so declarations run during static
// initialization of other files still find the lists ready.
std::vector<Clip>& DeclaredClips() {
    static std::vector<Clip> clips;
    return clips;
}

std::vector<std::string>& DeclaredScripts() {
    static std::vector<std::string> scripts;
    return scripts;
}

std::string SharedInputsScript() {
    // With no clips the command starts with true, so declared scripts can still be chained with
    // &&; the first failing step stops the rest and sets the status.
    std::string script = DeclaredClips().empty() ? "true" : ClipScript(DeclaredClips());
    for (const std::string& more : DeclaredScripts()) script += " && " + more;
    return script;
}

// Where this program's shared inputs are kept for the test run, named after their recipe (a
// changed recipe never meets inputs made by the old one); empty outside ctest.
std::string SharedInputsStore() {
    // An unset or empty variable turns the store off.
    const char* const shared = std::getenv("VENTHRA_TEST_INPUTS");
    if (shared == nullptr || *shared == '\0') return "";
    // The store's name is the variable's directory followed by the decimal hash of the whole
    // command, so a different set of clips or scripts lands in a different store.
    return std::string(shared) + "/" +
           std::to_string(std::hash<std::string>{}(SharedInputsScript()));
}

// Makes the inputs in the store unless they are there already; one process at a time.
ScriptRun FillStore(const std::string& store) {
    ScriptRun made;
    std::error_code error;
    // Only the parent is created here so that the lock file beside the store can be opened; an
    // error shows up as a failed open below.
    std::filesystem::create_directories(std::filesystem::path(store).parent_path(), error);
    // The lock lives on a separate file next to the store, so the store can be deleted and remade
    // while it is held; flock blocks until another process releases it.
    const int lock = open((store + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        made.errors = "cannot lock " + store + ".lock";
        if (lock >= 0) close(lock);
        return made;
    }
    // The marker is written only after a successful run, so a store left by a failed or
    // interrupted run is wiped and made again.
    const std::string done = store + ".made";
    if (Exists(done)) {
        made.status = 0;
    } else {
        std::filesystem::remove_all(store, error);
        std::filesystem::create_directories(store, error);
        // made already holds the script's output and errors before its record files are deleted
        // below.
        made = RunScript(store, SharedInputsScript());
        // The script's own record of its run is no input.
        for (const char* record : {"/script.sh", "/stdout.txt", "/stderr.txt"}) {
            std::filesystem::remove(store + record, error);
        }
        if (made.status == 0) WriteFile(done, "");
    }
    // Closing the descriptor releases the lock for the next waiting process; the lock file itself
    // stays.
    close(lock);
    return made;
}

}  // namespace

// These clips are made on every call, straight in the directory, with no store.
ScriptRun MakeClips(const std::string& directory, const std::vector<Clip>& clips) {
    return RunScript(directory, ClipScript(clips));
}

// Returns true only so the call can initialize a namespace-scope constant; clips are appended in
// declaration order, which sets their input and output indices in the ffmpeg command.
bool DeclareClips(const std::vector<Clip>& clips) {
    DeclaredClips().insert(DeclaredClips().end(), clips.begin(), clips.end());
    return true;
}

bool DeclareSharedScript(const std::string& script) {
    DeclaredScripts().push_back(script);
    return true;
}

ScriptRun MakeSharedInputs(const std::string& directory) {
    const std::string store = SharedInputsStore();
    if (store.empty()) return RunScript(directory, SharedInputsScript());
    ScriptRun made = FillStore(store);
    if (made.status != 0) return made;
    std::error_code error;
    // With a directory source and the recursive option, the store's contents are copied into
    // directory rather than the store being nested inside it, replacing files of the same name.
    std::filesystem::copy(store, directory,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          error);
    if (error) {
        // A failed copy turns a successful fill into status 1 with the copy error as the message.
        made.status = 1;
        made.errors = "cannot copy " + store + " into " + directory + ": " + error.message();
    }
    return made;
}

}  // namespace venthra::testing

// ctest runs this case of each program alone, before the others, so that none of them waits for
// another to make the inputs. Elsewhere it has nothing to do.
TEST(SharedInputs, MadeBeforeTheCases) {
    const std::string store = venthra::testing::SharedInputsStore();
    if (store.empty()) GTEST_SKIP() << "VENTHRA_TEST_INPUTS is not set: each case makes them";
    // Takes the same lock and marker as the cases, so a case started alongside it either waits or
    // finds the inputs made.
    const venthra::testing::ScriptRun made = venthra::testing::FillStore(store);
    ASSERT_EQ(made.status, 0) << made.errors;
}
