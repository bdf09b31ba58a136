// A host for tests: it owns the images of a short clip, answers the three services the filter
// calls and records every call in order, so tests can check what the filter asked for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/records.h"

namespace venthra::testing {

struct Image {
    int32_t stride = 0;
    int32_t rows = 0;
    std::vector<YcPixel> pixels;

    YcPixel& at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * stride + x]; }
    const YcPixel& at(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * stride + x];
    }
};

Image MakeImage(int32_t stride, int32_t rows, int16_t luma = 0);

struct TestHost {
    TestHost(int32_t width, int32_t height, int32_t frameCount);
    TestHost(int32_t width, int32_t height, int32_t frameCount, int32_t stride, int32_t maxHeight);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The filter's input image of each frame; the cache service hands these out.
    std::vector<Image> inputs;
    // The image ProcessFrame works on; Prepare() copies the input of the frame into it.
    Image current;

    std::array<int32_t, kTrackCount> tracks{};
    std::array<int32_t, kCheckCount> checks{};
    std::vector<int32_t> keyFrames;  // frames whose status carries the key-frame mark
    int32_t cacheSizeAnswer = 1;
    bool statusAnswersFail = false;           // GetFrameStatus answers 0
    std::vector<int32_t> framesWithoutImage;  // GetFilteringCacheFrame answers null
    std::vector<std::string> calls;           // "status 3", "cache 736 480 3 0", "frame -1", ...
    // The frame size in the record while the filter asked for the cache: the padded size.
    int32_t widthSeenByCache = -1;
    int32_t heightSeenByCache = -1;

    HostServices services{};
    FilterInstance instance{};
    FrameProcInfo info{};

    // Sets up the record for frame n: current := input n, sizes from the host's own values;
    // forgets the calls of the frame before.
    void Prepare(int32_t frameNumber);
    // Prepare, then ProcessFrame through the given entry; returns its result.
    template <typename Entry>
    int32_t Run(int32_t frameNumber, Entry entry) {
        Prepare(frameNumber);
        return entry(&instance, &info);
    }

    int32_t width;
    int32_t height;
    int32_t frameCount;
};

// Settings exactly as the descriptor's defaults.
std::array<int32_t, kTrackCount> DefaultTracks();
std::array<int32_t, kCheckCount> DefaultChecks();

}  // namespace venthra::testing
