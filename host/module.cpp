// The module's one export.
#include "host/descriptor.h"

#if defined(_WIN32)
#include <windows.h>
#define VENTHRA_EXPORT __declspec(dllexport)
#else
#define VENTHRA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VENTHRA_EXPORT venthra::FilterDescriptor* VENTHRA_CDECL GetFilterTable() {
    return venthra::ModuleDescriptor();
}

#if defined(_WIN32)
// The module is linked without the C runtime's start-up code: it has nothing to construct at
// load time (every table is constant data), and that code is built for processors with CMOV,
// which some 3DNow! processors the module supports lack.
extern "C" BOOL WINAPI VenthraDllEntry(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif
