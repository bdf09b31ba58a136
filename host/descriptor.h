// The static record that GetFilterTable hands the host: name, sliders, check boxes, callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/records.h"

namespace venthra {

using FilterCallbackFn = int32_t(VENTHRA_CDECL*)(FilterInstance* instance);
using ProcessFrameFn = int32_t(VENTHRA_CDECL*)(FilterInstance* instance, FrameProcInfo* info);

inline constexpr uint32_t kDescriptorFlags = 0x00080000;

struct FilterDescriptor {
    uint32_t flags;
    int32_t reserved4;
    int32_t reserved8;
    const char* name;
    int32_t trackCount;
    const char* const* trackLabels;
    const int32_t* trackDefaults;
    const int32_t* trackMinimums;
    const int32_t* trackMaximums;
    int32_t checkCount;
    const char* const* checkLabels;
    const int32_t* checkDefaults;
    ProcessFrameFn processCallback;
    FilterCallbackFn initCallback;
    FilterCallbackFn exitCallback;
    // The host keeps its own per-instance words in this space (its trackValues, checkValues and
    // services pointers land at bytes 68, 72 and 96), so the plug-in leaves it zero.
    int32_t reserved60;
    int32_t reserved64;
    void* reserved68;
    void* reserved72;
    int32_t reserved76;
    int32_t reserved80;
    const char* information;
    int32_t reserved88;
    int32_t reserved92;
    void* reserved96;
    int32_t reserved100[10];
};

#if defined(__i386__)
static_assert(sizeof(FilterDescriptor) == 140, "the host reads 140 bytes");
static_assert(offsetof(FilterDescriptor, name) == 12, "name");
static_assert(offsetof(FilterDescriptor, trackCount) == 16, "trackCount");
static_assert(offsetof(FilterDescriptor, trackLabels) == 20, "trackLabels");
static_assert(offsetof(FilterDescriptor, trackDefaults) == 24, "trackDefaults");
static_assert(offsetof(FilterDescriptor, trackMinimums) == 28, "trackMinimums");
static_assert(offsetof(FilterDescriptor, trackMaximums) == 32, "trackMaximums");
static_assert(offsetof(FilterDescriptor, checkCount) == 36, "checkCount");
static_assert(offsetof(FilterDescriptor, checkLabels) == 40, "checkLabels");
static_assert(offsetof(FilterDescriptor, checkDefaults) == 44, "checkDefaults");
static_assert(offsetof(FilterDescriptor, processCallback) == 48, "processCallback");
static_assert(offsetof(FilterDescriptor, initCallback) == 52, "initCallback");
static_assert(offsetof(FilterDescriptor, exitCallback) == 56, "exitCallback");
static_assert(offsetof(FilterDescriptor, reserved68) == 68, "host's trackValues word");
static_assert(offsetof(FilterDescriptor, reserved72) == 72, "host's checkValues word");
static_assert(offsetof(FilterDescriptor, information) == 84, "information");
static_assert(offsetof(FilterDescriptor, reserved96) == 96, "host's services word");
#endif

// Shift_JIS; the alpha is the double-byte Greek small letter (83 BF).
inline constexpr char kFilterName[] = "Venthra";
inline constexpr char kFilterInformation[] =
    "version 0.07"
    "\x83\xBF"
    "1 by Tarmo";

// The one descriptor of the module; the callbacks are the module's exported-table callbacks.
FilterDescriptor* ModuleDescriptor();

}  // namespace venthra
