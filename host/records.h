// The host editor's records and services, as the plug-in sees them. Only the words the filter
// reads or writes are named; the rest are kept as reserved space so that every named word sits
// at the byte offset the host uses. The layout is pinned for the 32-bit builds, where the host
// lives; 64-bit builds keep the same order with native pointer sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__i386__)
#define VENTHRA_CDECL __attribute__((cdecl))
#else
#define VENTHRA_CDECL
#endif

namespace venthra {

struct YcPixel {
    int16_t luma;
    int16_t chroma1;
    int16_t chroma2;
};

struct FilterInstance;
struct FrameStatus;

using GetFrameStatusFn = int32_t(VENTHRA_CDECL*)(void* editHandle, int32_t frameNumber,
                                                 FrameStatus* status);
using SetFilteringCacheSizeFn = int32_t(VENTHRA_CDECL*)(FilterInstance* instance, int32_t stride,
                                                        int32_t maxHeight, int32_t frames,
                                                        int32_t flags);
using GetFilteringCacheFrameFn = YcPixel*(VENTHRA_CDECL*)(FilterInstance* instance,
                                                          void* editHandle, int32_t frameNumber);

// The host's service table. Slots the filter never calls stay opaque.
struct HostServices {
    void* reserved0[16];
    GetFrameStatusFn getFrameStatus;  // slot 16
    void* reserved1[27];
    SetFilteringCacheSizeFn setFilteringCacheSize;    // slot 44
    GetFilteringCacheFrameFn getFilteringCacheFrame;  // slot 45
    void* reserved2[18];
};

struct FilterInstance {
    int32_t reserved0[17];
    int32_t* trackValues;  // byte 68, eight sliders
    int32_t* checkValues;  // byte 72, four check boxes; on only when exactly 1
    int32_t reserved1[5];
    HostServices* services;  // byte 96
    int32_t reserved2[10];
};

struct FrameProcInfo {
    int32_t reserved0;
    YcPixel* pixels;  // byte 4, the current image, changed in place
    void* reserved1;
    int32_t width;        // byte 12
    int32_t height;       // byte 16
    int32_t stride;       // byte 20, row pitch in pixels of every image buffer
    int32_t maxHeight;    // byte 24, rows every buffer holds
    int32_t frameNumber;  // byte 28, from 0
    int32_t frameCount;   // byte 32
    int32_t reserved2[6];
    void* editHandle;  // byte 60
    int32_t reserved3[4];
};

struct FrameStatus {
    int32_t reserved0[6];
    int32_t editFlags;  // byte 24; bit 0 is the key-frame mark
    int32_t reserved1[9];
};

inline constexpr int32_t kKeyFrameMark = 1;

static_assert(sizeof(YcPixel) == 6, "YcPixel is three packed 16-bit words");
static_assert(sizeof(FrameStatus) == 64, "the host fills 64 bytes");
static_assert(offsetof(FrameStatus, editFlags) == 24, "editFlags");

#if defined(__i386__)
static_assert(offsetof(HostServices, getFrameStatus) == 64, "GetFrameStatus slot");
static_assert(offsetof(HostServices, setFilteringCacheSize) == 176, "SetFilteringCacheSize slot");
static_assert(offsetof(HostServices, getFilteringCacheFrame) == 180, "GetFilteringCacheFrame slot");
static_assert(offsetof(FilterInstance, trackValues) == 68, "trackValues");
static_assert(offsetof(FilterInstance, checkValues) == 72, "checkValues");
static_assert(offsetof(FilterInstance, services) == 96, "services");
static_assert(offsetof(FrameProcInfo, pixels) == 4, "pixels");
static_assert(offsetof(FrameProcInfo, width) == 12, "width");
static_assert(offsetof(FrameProcInfo, height) == 16, "height");
static_assert(offsetof(FrameProcInfo, stride) == 20, "stride");
static_assert(offsetof(FrameProcInfo, maxHeight) == 24, "maxHeight");
static_assert(offsetof(FrameProcInfo, frameNumber) == 28, "frameNumber");
static_assert(offsetof(FrameProcInfo, frameCount) == 32, "frameCount");
static_assert(offsetof(FrameProcInfo, editHandle) == 60, "editHandle");
#endif

}  // namespace venthra
