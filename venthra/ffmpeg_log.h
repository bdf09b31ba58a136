// FFmpeg's own log lines: counted, not printed. A damaged tape makes a decoder complain on every
// frame; a count at the end says as much, and the last error explains a failure to open.
#pragma once

#include <cstdint>
#include <string>

namespace venthra {

// Routes the libraries' messages (warnings and errors) into the counter.
void InstallLogCounter();
// Warnings and errors of the demuxer and decoder logged since the counter was installed.
int64_t LoggedProblems();
// The text of the last error logged, without the trailing newline; empty when none.
std::string LastLoggedError();

}  // namespace venthra
