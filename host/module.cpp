// The module's one export.
#include "host/descriptor.h"

#if defined(_WIN32)
#define VENTHRA_EXPORT __declspec(dllexport)
#else
#define VENTHRA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VENTHRA_EXPORT venthra::FilterDescriptor* VENTHRA_CDECL GetFilterTable() {
    return venthra::ModuleDescriptor();
}
