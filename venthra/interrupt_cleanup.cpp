#include "venthra/interrupt_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace venthra {
namespace {

// The handler may run on any thread, at any moment, and may call only async-signal-safe
// functions: it reads a path that is never changed while it can be read. Two buffers take
// turns; the index of the one in force is published atomically after the buffer is written.
constexpr size_t kPathCapacity = 4096;
char paths[2][kPathCapacity];
std::atomic<int> pathInForce{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

void OnInterrupt(int signalNumber) {
    const int index = pathInForce.load();
    if (index >= 0) unlink(paths[index]);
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
    // A second signal while the first is being handled would only unlink the same file.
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
    if (path == nullptr || std::strlen(path) >= kPathCapacity) {
        pathInForce.store(-1);
        return;
    }
    const int next = pathInForce.load() == 0 ? 1 : 0;
    std::strcpy(paths[next], path);
    pathInForce.store(next);
}

}  // namespace venthra
