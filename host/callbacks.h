// The three callbacks the descriptor hands the host. They run the frame entry on the module's
// one workspace, made at start-up and freed at shut-down.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/workspace.h"

namespace venthra {

int32_t VENTHRA_CDECL InitFilterCallback(FilterInstance* instance);
int32_t VENTHRA_CDECL ExitFilterCallback(FilterInstance* instance);
int32_t VENTHRA_CDECL ProcessFrameCallback(FilterInstance* instance, FrameProcInfo* info);

// The module's workspace, for tests that look at what start-up made.
const Workspace& ModuleWorkspace();

}  // namespace venthra
