// A small host for the built module, one source for Windows (LoadLibrary) and Linux (dlopen). It
// loads the module as the editor does, takes the descriptor from GetFilterTable, starts the
// filter, runs a few generated frames through it with services of its own, shuts it down, and
// writes the luma of every output frame to a file, so that the Windows and the Linux builds of the
// module can be compared byte for byte.
//   venthra-module-host MODULE OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "core/settings.h"
#include "host/descriptor.h"
#include "host/records.h"

namespace {

using venthra::FilterDescriptor;
using venthra::FilterInstance;
using venthra::FrameProcInfo;
using venthra::FrameStatus;
using venthra::HostServices;
using venthra::YcPixel;

// Not a multiple of 16 wide and odd in height, so that the padded size comes into play; the
// buffers are larger than the padded frame, as an editor's are.
constexpr int32_t kWidth = 100;
constexpr int32_t kHeight = 57;
constexpr int32_t kStride = 120;
constexpr int32_t kMaxHeight = 60;
constexpr int32_t kFrames = 6;

struct Clip {
    std::vector<std::vector<YcPixel>> inputs;  // what the cache hands out
    std::vector<int32_t> keyFrames;
};

Clip gClip;

// Integer arithmetic only, so that every build makes the same frames: a gradient, a moving
// edge, and dots that change sign from frame to frame.
std::vector<YcPixel> MakeFrame(int32_t frame) {
    std::vector<YcPixel> image(static_cast<size_t>(kStride) * kMaxHeight, YcPixel{0, 0, 0});
    uint32_t noise = 12345u + static_cast<uint32_t>(frame) * 7919u;
    for (int32_t y = 0; y < kMaxHeight; ++y) {
        for (int32_t x = 0; x < kStride; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int32_t dots = ((x + y + frame) & 1) ? 120 : -120;
            const int32_t edge = x > 30 + 4 * frame ? 900 : 0;
            const int32_t luma =
                800 + 12 * x + 8 * y + edge + dots + static_cast<int32_t>(noise >> 28);
            image[static_cast<size_t>(y) * kStride + x] =
                YcPixel{static_cast<int16_t>(luma), static_cast<int16_t>(x - 60),
                        static_cast<int16_t>(30 - y)};
        }
    }
    return image;
}

int32_t VENTHRA_CDECL GetFrameStatus(void*, int32_t frame, FrameStatus* status) {
    std::memset(status, 0, sizeof *status);
    for (const int32_t key : gClip.keyFrames) {
        if (key == frame) status->editFlags = venthra::kKeyFrameMark;
    }
    return 1;
}

int32_t VENTHRA_CDECL SetFilteringCacheSize(FilterInstance*, int32_t, int32_t, int32_t, int32_t) {
    return 1;
}

// Like an editor's cache, frames outside the clip are answered with the nearest one.
YcPixel* VENTHRA_CDECL GetFilteringCacheFrame(FilterInstance*, void*, int32_t frame) {
    if (frame < 0) frame = 0;
    if (frame >= kFrames) frame = kFrames - 1;
    return gClip.inputs[static_cast<size_t>(frame)].data();
}

struct Run {
    const char* name;
    int32_t tracks[venthra::kTrackCount];
    int32_t checks[venthra::kCheckCount];
    std::vector<int32_t> keyFrames;
};

const Run kRuns[] = {
    {"defaults", {150, 50, 0, 5, 0, 479, 0, 719}, {1, 1, 0, 0}, {}},
    {"every pass, strongest dots, inner region", {40, 10, 0, 10, 5, 50, 3, 90}, {1, 1, 1, 0}, {}},
    {"temporal only", {150, 50, 0, 0, 0, 479, 0, 719}, {0, 0, 1, 0}, {}},
    {"key-frame gate of 2, marks on 0 and 4", {20, 5, 2, 5, 0, 479, 0, 719}, {1, 1, 0, 0}, {0, 4}},
    {"range display", {150, 50, 0, 5, 10, 40, 20, 80}, {1, 1, 1, 1}, {}},
};

uint64_t Fnv1a(const void* data, size_t bytes, uint64_t hash) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

using GetFilterTableFn = FilterDescriptor*(VENTHRA_CDECL*)();

#if defined(_WIN32)
GetFilterTableFn LoadModule(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
        return nullptr;
    }
    return reinterpret_cast<GetFilterTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
}
#else
GetFilterTableFn LoadModule(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    return reinterpret_cast<GetFilterTableFn>(dlsym(module, "GetFilterTable"));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: venthra-module-host MODULE OUTPUT\n");
        return 2;
    }
    GetFilterTableFn getFilterTable = LoadModule(argv[1]);
    if (getFilterTable == nullptr) {
        std::fprintf(stderr, "%s: no GetFilterTable\n", argv[1]);
        return 1;
    }
    const FilterDescriptor* descriptor = getFilterTable();
    if (descriptor == nullptr || descriptor != getFilterTable() ||
        std::strcmp(descriptor->name, venthra::kFilterName) != 0 ||
        descriptor->trackCount != venthra::kTrackCount ||
        descriptor->checkCount != venthra::kCheckCount) {
        std::fprintf(stderr, "%s: not the descriptor a host expects\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }

    for (int32_t f = 0; f < kFrames; ++f) gClip.inputs.push_back(MakeFrame(f));
    HostServices services{};
    services.getFrameStatus = GetFrameStatus;
    services.setFilteringCacheSize = SetFilteringCacheSize;
    services.getFilteringCacheFrame = GetFilteringCacheFrame;

    FilterInstance instance{};
    instance.services = &services;
    descriptor->initCallback(&instance);
    int failures = 0;
    for (const Run& run : kRuns) {
        int32_t tracks[venthra::kTrackCount];
        int32_t checks[venthra::kCheckCount];
        std::memcpy(tracks, run.tracks, sizeof tracks);
        std::memcpy(checks, run.checks, sizeof checks);
        instance.trackValues = tracks;
        instance.checkValues = checks;
        gClip.keyFrames = run.keyFrames;
        uint64_t hash = 0xCBF29CE484222325ull;
        int32_t changed = 0;
        for (int32_t f = 0; f < kFrames; ++f) {
            std::vector<YcPixel> current = gClip.inputs[static_cast<size_t>(f)];
            FrameProcInfo info{};
            info.pixels = current.data();
            info.width = kWidth;
            info.height = kHeight;
            info.stride = kStride;
            info.maxHeight = kMaxHeight;
            info.frameNumber = f;
            info.frameCount = kFrames;
            info.editHandle = &gClip;
            const int32_t result = descriptor->processCallback(&instance, &info);
            if (result != 1 || info.width != kWidth || info.height != kHeight) ++failures;
            for (int32_t y = 0; y < kHeight; ++y) {
                int16_t row[kWidth];
                for (int32_t x = 0; x < kWidth; ++x) {
                    const size_t i = static_cast<size_t>(y) * kStride + x;
                    row[x] = current[i].luma;
                    changed += current[i].luma != gClip.inputs[static_cast<size_t>(f)][i].luma;
                }
                std::fwrite(row, sizeof row, 1, out);  // little-endian on every target
                hash = Fnv1a(row, sizeof row, hash);
            }
        }
        std::printf("%-42s %016llx  %d luma values changed\n", run.name,
                    static_cast<unsigned long long>(hash), changed);
    }
    descriptor->exitCallback(&instance);
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    if (failures != 0) {
        std::fprintf(stderr, "%d frames returned an unexpected result or size\n", failures);
        return 1;
    }
    return 0;
}
