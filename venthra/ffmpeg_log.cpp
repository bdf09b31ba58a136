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

std::atomic<int64_t> gNotes{0};
std::atomic<int64_t> gDamage{0};
std::atomic<int64_t> gCuts{0};
std::atomic<void (*)(const void*)> gDecoderHook{nullptr};
std::mutex gTextMutex;
std::string gLastError;
std::string gFirstNote;

// Decoder threads log too: the counters are atomic and the texts behind a mutex.
// Only what the demuxer and the decoder say about the input is counted; an encoder's remarks
// on its own settings are not the input's problems.
AVClassCategory CategoryOf(void* context) {
    if (context == nullptr) return AV_CLASS_CATEGORY_NA;
    const AVClass* type = *static_cast<const AVClass**>(context);
    if (type == nullptr) return AV_CLASS_CATEGORY_NA;
    return type->get_category != nullptr ? type->get_category(context) : type->category;
}

std::string Trimmed(const char* text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

void CountMessage(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string line = Trimmed(text);
    const AVClassCategory category = CategoryOf(context);
    const bool fromDecoder = category == AV_CLASS_CATEGORY_DECODER;
    if (fromDecoder || category == AV_CLASS_CATEGORY_DEMUXER) {
        switch (ClassifyInputMessage(fromDecoder, line)) {
            case LogKind::note:
                if (gNotes.fetch_add(1, std::memory_order_relaxed) == 0) {
                    std::lock_guard<std::mutex> lock(gTextMutex);
                    gFirstNote = line;
                }
                break;
            case LogKind::damage:
                gDamage.fetch_add(1, std::memory_order_relaxed);
                break;
            case LogKind::cut:
                gCuts.fetch_add(1, std::memory_order_relaxed);
                break;
        }
        void (*hook)(const void*) = gDecoderHook.load();
        if (fromDecoder && hook != nullptr) hook(context);
    }
    if (level > AV_LOG_ERROR || line.empty()) return;
    std::lock_guard<std::mutex> lock(gTextMutex);
    gLastError = line;
}

}  // namespace

LogKind ClassifyInputMessage(bool fromDecoder, const std::string& text) {
    if (fromDecoder) return LogKind::damage;
    // Matroska's and MP4's words for a file that stops inside an element or a sample.
    for (const char* cut : {"ended prematurely", "partial file"}) {
        if (text.find(cut) != std::string::npos) return LogKind::cut;
    }
    // A packet the demuxer hands on marked as corrupt (a transport stream's lost packets, an
    // AVI chunk shorter than its index says): the frame made of it is damaged.
    if (text.find("corrupt") != std::string::npos) return LogKind::damage;
    return LogKind::note;
}

void InstallLogCounter() {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(CountMessage);
}

LogSummary LoggedAboutInput() {
    LogSummary summary;
    summary.notes = gNotes.load(std::memory_order_relaxed);
    summary.damage = gDamage.load(std::memory_order_relaxed);
    summary.cuts = gCuts.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(gTextMutex);
    summary.firstNote = gFirstNote;
    return summary;
}

std::string LastLoggedError() {
    std::lock_guard<std::mutex> lock(gTextMutex);
    return gLastError;
}

void SetDecoderProblemHook(void (*hook)(const void* context)) {
    gDecoderHook.store(hook);
}

}  // namespace venthra
