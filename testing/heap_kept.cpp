// Linked into every test program. Many tests allocate and free buffers case after case; by
// default the C library gives the top of its heap back to the system whenever more than 128 KiB
// of it is free, and takes fresh, zeroed pages again at the next allocation. Under ctest's
// parallel runs that cost more than the tests themselves: one kernel test spent 17 of its 23
// seconds in 31,837 brk calls, and takes 1 second with the heap kept. Keeping freed memory
// changes only timing: vectors still initialise what they allocate, and the guard canaries and
// the sanitizers (which bring their own allocator) check the same things.
#include <climits>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>

namespace {

const bool kHeapKept = [] {
    // Setting either threshold stops the library from raising the mmap threshold by itself to
    // the largest block freed, so it is set here to the most it takes (32 MiB on 64-bit
    // systems, 16 on 32-bit ones): the workspaces of several megabytes that tests make per
    // case come from the heap and stay there.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(4 * 1024 * 1024 * sizeof(long)));
    mallopt(M_TRIM_THRESHOLD, INT_MAX);  // never give the top of the heap back
    return true;
}();

}  // namespace
#endif
