#include <malloc.h>

#include "venthra/run.h"

int main(int argc, char** argv) {
    // Every frame's packet and picture buffers are a few hundred kilobytes: above glibc's
    // default mmap threshold, each would be a fresh mapping, faulted in page by page and
    // unmapped again. Keeping them on the heap lets freed frames be reused as they are.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return venthra::RunProgram(argc, argv);
}
