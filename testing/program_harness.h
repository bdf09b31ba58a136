// What the program-level tests share: a directory of their own, scripts run in it with $V
// standing for the built program, files read and written whole, and test clips made with the
// ffmpeg program, several in one run of it.
#pragma once

#include <string>
#include <vector>

namespace venthra::testing {

// The built venthra.
extern const char* const kProgram;

// What a script left: its exit status (-1 when it did not exit), stderr and stdout.
struct ScriptRun {
    int status = -1;
    std::string errors;
    std::string output;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Contains(const std::string& text, const std::string& part);
// Whether anything is at the path, a link to nothing included.
bool Exists(const std::string& path);
// Every line of the text, without its newline; the empty ones too unless skipEmpty.
std::vector<std::string> Lines(const std::string& text, bool skipEmpty = false);

// A new directory under /tmp whose name starts with `name`, and its removal with everything in
// it.
std::string MakeTestDirectory(const std::string& name);
void RemoveTestDirectory(const std::string& directory);

// Runs the script with bash in `directory`, $V standing for the built program; its stdout and
// stderr are kept (in stdout.txt and stderr.txt there).
ScriptRun RunScript(const std::string& directory, const std::string& script);

// A clip of the moving test picture or (noise) of random samples in every plane, `frames`
// frames at 25 a second unless `extra` sets another rate.
struct Clip {
    std::string name, size;
    int frames = 0;
    std::string pixelFormat, extra;
    bool noise = false;
};
Clip Picture(const std::string& name, const std::string& size, int frames,
             const std::string& pixelFormat, const std::string& extra = "");
// Raw samples: a lossy codec would lose the noise.
Clip Noise(const std::string& name, const std::string& size, int frames,
           const std::string& pixelFormat);

// Every clip from one run of ffmpeg in `directory`.
ScriptRun MakeClips(const std::string& directory, const std::vector<Clip>& clips);

// The inputs a program's cases share, declared at namespace scope beside the cases that read
// them (`const bool kSomeClips = DeclareClips({...});`): clips, all made in one run of ffmpeg,
// and scripts, run after it. MakeSharedInputs puts every declared input into `directory`. Under
// ctest, VENTHRA_TEST_INPUTS names a directory the program's fixture empties first, and its
// SharedInputs.MadeBeforeTheCases case, run alone ahead of the others, makes them
// there once per test run; each case then copies them into its own directory (a case that
// finds them missing makes them there itself, under a lock). Run by hand, without it, they are
// made in `directory`.
bool DeclareClips(const std::vector<Clip>& clips);
bool DeclareSharedScript(const std::string& script);
ScriptRun MakeSharedInputs(const std::string& directory);

}  // namespace venthra::testing
