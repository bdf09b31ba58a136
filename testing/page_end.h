// Memory whose last element is the last before an inaccessible page: a kernel that reads or
// writes one element past what it may dies of the fault in the test instead of passing by luck.
#pragma once

#if defined(__linux__)

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace venthra::harness {

// `count` elements of T, the last of them just before a page that cannot be touched.
template <class T>
class AtPageEnd {
public:
    explicit AtPageEnd(size_t count) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t readable = (count * sizeof(T) + page - 1) / page * page;
        bytes = readable + page;
        mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mapping, MAP_FAILED);
        EXPECT_EQ(mprotect(static_cast<char*>(mapping) + readable, page, PROT_NONE), 0);
        first = reinterpret_cast<T*>(static_cast<char*>(mapping) + readable) - count;
    }
    ~AtPageEnd() { munmap(mapping, bytes); }
    AtPageEnd(const AtPageEnd&) = delete;
    AtPageEnd& operator=(const AtPageEnd&) = delete;
    T* data() const { return first; }

private:
    void* mapping = nullptr;
    size_t bytes = 0;
    T* first = nullptr;
};

}  // namespace venthra::harness

#endif
