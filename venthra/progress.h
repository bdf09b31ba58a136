// The progress line on stderr: frames done (of the total when the container says), speed and
// time left. Shown only on a terminal, at most a few times a second.
#pragma once

#include <chrono>
#include <cstdint>

namespace venthra {

struct Progress {
    bool enabled = false;
    int64_t total = -1;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown;
    bool shown = false;
};

Progress StartProgress(bool enabled, int64_t total);
void ShowProgress(Progress& progress, int64_t framesDone);
// Leaves the last line standing, followed by a newline.
void EndProgress(Progress& progress, int64_t framesDone);

}  // namespace venthra
