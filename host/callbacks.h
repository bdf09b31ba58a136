// The three callbacks the descriptor hands the host. They run the frame entry on the module's
// one workspace, made at start-up and freed at shut-down.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/working_buffers.h"

// A 32-bit Windows host only promises a 4-byte aligned stack, while the compiler keeps SSE
// values in 16-byte aligned stack slots: the entry points realign the stack themselves.
#if defined(__i386__)
#define VENTHRA_HOST_ENTRY VENTHRA_CDECL __attribute__((force_align_arg_pointer))
#else
#define VENTHRA_HOST_ENTRY
#endif

namespace venthra {

int32_t VENTHRA_HOST_ENTRY InitFilterCallback(FilterInstance* instance);
int32_t VENTHRA_HOST_ENTRY ExitFilterCallback(FilterInstance* instance);
int32_t VENTHRA_HOST_ENTRY ProcessFrameCallback(FilterInstance* instance, FrameProcInfo* info);

// The module's workspace, for tests that look at what start-up made.
const WorkingBuffers& ModuleWorkspace();

}  // namespace venthra
