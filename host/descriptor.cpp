#include "host/descriptor.h"

#include "core/settings.h"
#include "host/callbacks.h"

namespace venthra {
namespace {

constexpr std::array<const char*, kTrackCount> TrackLabels() {
    std::array<const char*, kTrackCount> labels{};
    for (int i = 0; i < kTrackCount; ++i) labels[i] = kTracks[i].label;
    return labels;
}

constexpr std::array<const char*, kCheckCount> CheckLabels() {
    std::array<const char*, kCheckCount> labels{};
    for (int i = 0; i < kCheckCount; ++i) labels[i] = kChecks[i].label;
    return labels;
}

constexpr auto kTrackLabels = TrackLabels();
constexpr auto kCheckLabels = CheckLabels();
constexpr auto kTrackDefaults = SettingColumn(kTracks, &TrackSetting::defaultValue);
constexpr auto kTrackMinimums = SettingColumn(kTracks, &TrackSetting::minimum);
constexpr auto kTrackMaximums = SettingColumn(kTracks, &TrackSetting::maximum);
constexpr auto kCheckDefaults = SettingColumn(kChecks, &CheckSetting::defaultValue);

// Not const: hosts of this kind are known to keep per-instance words inside the table they are
// handed, so it must live in writable memory. The plug-in itself never writes it.
FilterDescriptor gDescriptor = {
    kDescriptorFlags,
    0,
    0,
    kFilterName,
    kTrackCount,
    kTrackLabels.data(),
    kTrackDefaults.data(),
    kTrackMinimums.data(),
    kTrackMaximums.data(),
    kCheckCount,
    kCheckLabels.data(),
    kCheckDefaults.data(),
    ProcessFrameCallback,
    InitFilterCallback,
    ExitFilterCallback,
    0,
    0,
    nullptr,
    nullptr,
    0,
    0,
    kFilterInformation,
    0,
    0,
    nullptr,
    {},
};

}  // namespace

FilterDescriptor* ModuleDescriptor() {
    return &gDescriptor;
}

}  // namespace venthra
