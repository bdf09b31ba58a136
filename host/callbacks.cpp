/*
 * Keeps the module's single workspace in a file-scope variable shared by the three host entry
 * points: start-up rebuilds it for the chosen processor level, shut-down frees it, and each frame
 * runs on it.
 */
#include "host/callbacks.h"

#include "cpu/processor_level.h"
#include "host/frame_entry.h"

namespace venthra {
namespace {

WorkingBuffers gWorkspace{};

}  // namespace

int32_t VENTHRA_HOST_ENTRY InitFilterCallback(FilterInstance*) {
    DestroyWorkspace(&gWorkspace);  // a host that starts the filter twice leaks nothing
    CreateWorkspace(&gWorkspace, ChooseProcessorLevel());
    return 1;
}

int32_t VENTHRA_HOST_ENTRY ExitFilterCallback(FilterInstance*) {
    DestroyWorkspace(&gWorkspace);
    return 1;
}

int32_t VENTHRA_HOST_ENTRY ProcessFrameCallback(FilterInstance* instance, FrameProcInfo* info) {
    return ProcessFrame(gWorkspace, instance, info);
}

const WorkingBuffers& ModuleWorkspace() {
    return gWorkspace;
}

}  // namespace venthra
