#include "venthra/ffmpeg_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace venthra {
namespace {

std::atomic<int64_t> gProblems{0};
std::mutex gLastErrorMutex;
std::string gLastError;

// Decoder threads log too: the counter is atomic and the last error behind a mutex.
// Only what the demuxer and the decoder say about the input is counted; an encoder's remarks
// on its own settings are not the input's problems.
bool AboutTheInput(void* context) {
    if (context == nullptr) return false;
    const AVClass* type = *static_cast<const AVClass**>(context);
    if (type == nullptr) return false;
    const AVClassCategory category =
        type->get_category != nullptr ? type->get_category(context) : type->category;
    return category == AV_CLASS_CATEGORY_DECODER || category == AV_CLASS_CATEGORY_DEMUXER;
}

void CountMessage(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    if (AboutTheInput(context)) gProblems.fetch_add(1, std::memory_order_relaxed);
    if (level > AV_LOG_ERROR) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    std::lock_guard<std::mutex> lock(gLastErrorMutex);
    gLastError = line;
}

}  // namespace

void InstallLogCounter() {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(CountMessage);
}

int64_t LoggedProblems() {
    return gProblems.load(std::memory_order_relaxed);
}

std::string LastLoggedError() {
    std::lock_guard<std::mutex> lock(gLastErrorMutex);
    return gLastError;
}

}  // namespace venthra
