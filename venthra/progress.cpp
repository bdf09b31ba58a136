/*
 * Draws one self-overwriting progress line on stderr for a running filter pass. StartProgress
 * fixes the start time and the expected frame count, which is negative when unknown. ShowProgress
 * redraws at most once every 250 ms, and only when enabled. EndProgress draws a last line and ends
 * it with a newline. All three share the Progress record, and Print stamps lastShown in it so that
 * the throttle can work.
 */
#include "venthra/progress.h"

#include <cstdio>

namespace venthra {
namespace {

void Print(Progress& progress, int64_t done, std::chrono::steady_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (progress.total > 0) {
        const int64_t left = progress.total > done ? progress.total - done : 0;
        // With a total of 1000, 400 done and 20 fps, 600 frames are left, so eta is 30 and the
        // line shows 0:30. At zero fps the time left shows as 0:00.
        const int64_t eta = fps > 0 ? static_cast<int64_t>(static_cast<double>(left) / fps) : 0;
        std::fprintf(stderr, "\rventhra: frame %lld of ~%lld  %.1f fps  %lld:%02lld left   ",
                     static_cast<long long>(done), static_cast<long long>(progress.total), fps,
                     static_cast<long long>(eta / 60), static_cast<long long>(eta % 60));
    } else {
        std::fprintf(stderr, "\rventhra: frame %lld  %.1f fps   ", static_cast<long long>(done),
                     fps);
    }
    std::fflush(stderr);
    progress.shown = true;
    progress.lastShown = now;
}

}  // namespace

Progress StartProgress(bool enabled, int64_t total) {
    Progress progress;
    progress.enabled = enabled;
    progress.total = total;
    progress.start = std::chrono::steady_clock::now();
    progress.lastShown = progress.start;
    return progress;
}

void ShowProgress(Progress& progress, int64_t framesDone) {
    if (!progress.enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.lastShown < std::chrono::milliseconds(250)) return;
    Print(progress, framesDone, now);
}

void EndProgress(Progress& progress, int64_t framesDone) {
    if (!progress.enabled) return;
    // The estimate becomes the true count, so the final line reads "N of ~N" with nothing left,
    // even when the container's figure was wrong.
    if (progress.total > 0 && framesDone > 0) progress.total = framesDone;
    Print(progress, framesDone, std::chrono::steady_clock::now());
    std::fputc('\n', stderr);
}

}  // namespace venthra
