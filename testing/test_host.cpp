/*
 * Plays the host for filter tests: TestHost holds a clip of input images, the current frame, the
 * settings arrays, a filter instance and a frame record, and three service callbacks answer the
 * filter from them. The callbacks reach the host through one global pointer that the constructor
 * sets and the destructor clears, so only one TestHost may exist at a time. Prepare readies a
 * frame: it clears the call log and rebuilds the instance and record so they point into this
 * host's current image and settings.
 */
#include "testing/test_host.h"

#include <algorithm>
#include <cassert>

namespace venthra::testing {
namespace {

TestHost* gHost = nullptr;

int32_t VENTHRA_CDECL GetFrameStatus(void* editHandle, int32_t frame, FrameStatus* status) {
    TestHost* host = gHost;
    // Each call is logged before any check, so rejected calls also appear in calls.
    host->calls.push_back("status " + std::to_string(frame));
    // A handle other than this host, or a test asking for failure, gives 0, and status is then
    // left unwritten.
    if (editHandle != host || host->statusAnswersFail) return 0;
    const bool key =
        std::find(host->keyFrames.begin(), host->keyFrames.end(), frame) != host->keyFrames.end();
    *status = FrameStatus{};
    // Only the key-frame mark is set; every other field stays zeroed.
    status->editFlags = key ? kKeyFrameMark : 0;
    return 1;
}

int32_t VENTHRA_CDECL SetFilteringCacheSize(FilterInstance* instance, int32_t stride,
                                            int32_t maxHeight, int32_t frames, int32_t flags) {
    TestHost* host = gHost;
    host->calls.push_back("cache " + std::to_string(stride) + " " + std::to_string(maxHeight) +
                          " " + std::to_string(frames) + " " + std::to_string(flags));
    if (instance != &host->instance) return 0;
    // Keeps the record's width and height as they are at the moment of the call, so a test can see
    // what had been set by then; Prepare resets both to -1.
    host->widthSeenByCache = host->info.width;
    host->heightSeenByCache = host->info.height;
    return host->cacheSizeAnswer;
}

// Like a real host's cache, frames outside the clip are answered with the nearest frame.
YcPixel* VENTHRA_CDECL GetFilteringCacheFrame(FilterInstance* instance, void* editHandle,
                                              int32_t frame) {
    TestHost* host = gHost;
    host->calls.push_back("frame " + std::to_string(frame));
    if (instance != &host->instance || editHandle != host) return nullptr;
    const auto& missing = host->framesWithoutImage;
    if (std::find(missing.begin(), missing.end(), frame) != missing.end()) return nullptr;
    // Example: with 3 frames, a request for -2 gets frame 0 and one for 5 gets frame 2; frames
    // listed as missing return null before clamping, even when out of range.
    const int32_t clamped = std::clamp(frame, 0, host->frameCount - 1);
    return host->inputs[clamped].pixels.data();
}

}  // namespace

Image MakeImage(int32_t stride, int32_t rows, int16_t luma) {
    Image image;
    image.stride = stride;
    image.rows = rows;
    // Every pixel starts with the given luma and both other fields at zero.
    image.pixels.assign(static_cast<size_t>(stride) * rows, YcPixel{luma, 0, 0});
    return image;
}

// Each column holds the defaultValue of every table entry in table order.
std::array<int32_t, kTrackCount> DefaultTracks() {
    return SettingColumn(kTracks, &TrackSetting::defaultValue);
}

std::array<int32_t, kCheckCount> DefaultChecks() {
    return SettingColumn(kChecks, &CheckSetting::defaultValue);
}

TestHost::TestHost(int32_t width, int32_t height, int32_t frameCount)
    : TestHost(width, height, frameCount, std::max((width + 15) & ~15, 16), height + 1) {}

TestHost::TestHost(int32_t width_, int32_t height_, int32_t frameCount_, int32_t stride,
                   int32_t maxHeight)
    : width(width_), height(height_), frameCount(frameCount_) {
    assert(gHost == nullptr && "one test host at a time");
    gHost = this;
    // Input and current images are stride by maxHeight, larger than the width by height picture.
    for (int32_t i = 0; i < frameCount; ++i) inputs.push_back(MakeImage(stride, maxHeight));
    current = MakeImage(stride, maxHeight);
    tracks = DefaultTracks();
    checks = DefaultChecks();
    services.getFrameStatus = GetFrameStatus;
    services.setFilteringCacheSize = SetFilteringCacheSize;
    services.getFilteringCacheFrame = GetFilteringCacheFrame;
}

TestHost::~TestHost() {
    // Clearing the pointer lets the next test construct a host.
    gHost = nullptr;
}

void TestHost::Prepare(int32_t frameNumber) {
    calls.clear();
    widthSeenByCache = heightSeenByCache = -1;
    // A frame number outside the clip leaves current as it was, so the last frame's result stays
    // in place.
    if (frameNumber >= 0 && frameNumber < frameCount) current = inputs[frameNumber];
    // The instance and record are rebuilt on every call, so their pointers follow current, tracks
    // and checks even after current was reassigned.
    instance = FilterInstance{};
    instance.trackValues = tracks.data();
    instance.checkValues = checks.data();
    instance.services = &services;
    info = FrameProcInfo{};
    info.pixels = current.pixels.data();
    info.width = width;
    info.height = height;
    // stride and maxHeight come from the image, while width and height are the picture's own
    // smaller size.
    info.stride = current.stride;
    info.maxHeight = current.rows;
    info.frameNumber = frameNumber;
    info.frameCount = frameCount;
    info.editHandle = this;
}

}  // namespace venthra::testing
