// FFmpeg's own log lines: sorted and counted, not printed. A damaged tape makes a decoder complain
// on every frame; the closing line says what kind of trouble there was, and the last error
// explains a failure to open.
#pragma once

#include <cstdint>
#include <string>

namespace venthra {

// What a line the demuxer or a decoder logged says about the input.
enum class LogKind {
    note,    // about the container, changing no frame (a duration estimated, say)
    damage,  // a decoder met data it could not decode as it stands
    cut,     // the demuxer found the file ending inside something it had begun to read
};

LogKind ClassifyInputMessage(bool fromDecoder, const std::string& text);

struct LogSummary {
    int64_t notes = 0;
    int64_t damage = 0;
    int64_t cuts = 0;
    std::string firstNote;  // its text, for the closing line
};

// Routes the libraries' messages (warnings and errors) into the counters.
void InstallLogCounter();
// Warnings and errors of the demuxer and decoder, sorted, since the counter was installed.
LogSummary LoggedAboutInput();
// The text of the last error logged, without the trailing newline; empty when none.
std::string LastLoggedError();
// Called on the logging thread for every warning or error a decoder logs, with the context it
// logged through, so that the complaint can be charged to the frame that context decodes.
void SetDecoderProblemHook(void (*hook)(const void* context));

}  // namespace venthra
