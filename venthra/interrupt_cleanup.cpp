#include "venthra/interrupt_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace venthra {
namespace {

// The handler may run on any thread, at any moment, and may call only async-signal-safe
// functions: it reads paths that are never changed while they can be read. Each file to remove
// has two buffers that take turns; the index of the one in force is published atomically after
// the buffer is written. The output and a preview are set from different threads, so each has
// its own pair.
constexpr size_t kPathCapacity = 4096;
struct RemovablePath {
    char paths[2][kPathCapacity];
    std::atomic<int> inForce{-1};
};
RemovablePath outputPath;
RemovablePath previewPath;
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

void RemoveIfSet(RemovablePath& removable) {
    const int index = removable.inForce.load();
    if (index >= 0) unlink(removable.paths[index]);
}

void Set(RemovablePath& removable, const char* path) {
    if (path == nullptr || std::strlen(path) >= kPathCapacity) {
        removable.inForce.store(-1);
        return;
    }
    const int next = removable.inForce.load() == 0 ? 1 : 0;
    std::strcpy(removable.paths[next], path);
    removable.inForce.store(next);
}

void OnInterrupt(int signalNumber) {
    RemoveIfSet(outputPath);
    RemoveIfSet(previewPath);
    static const char kMessage[] = "venthra: interrupted\n";
    const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(128 + signalNumber);
}

void HandleUnlessIgnored(int signalNumber) {
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second signal while the first is being handled would only unlink the same files.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallInterruptCleanup() {
    HandleUnlessIgnored(SIGINT);
    HandleUnlessIgnored(SIGTERM);
    HandleUnlessIgnored(SIGHUP);
}

void RemoveOnInterrupt(const char* path) {
    Set(outputPath, path);
}

void RemovePreviewOnInterrupt(const char* path) {
    Set(previewPath, path);
}

}  // namespace venthra
