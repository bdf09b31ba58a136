// A 32-bit Windows host calls with a stack aligned to 4 bytes only. The entry points must cope,
// since the SSE kernels keep vectors in 16-byte stack slots.
#include <gtest/gtest.h>

#include <vector>

#include "host/callbacks.h"
#include "host/frame_entry.h"
#include "testing/test_host.h"

namespace venthra {
namespace {

#if defined(__i386__)

using ProcessFn = int32_t(VENTHRA_CDECL*)(FilterInstance*, FrameProcInfo*);

// Calls fn(instance, info) so that it starts with the stack four bytes off a 16-byte boundary.
int32_t CallWithStackOffBy4(ProcessFn fn, FilterInstance* instance, FrameProcInfo* info) {
    int32_t result;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $4, %%esp\n\t"
        "pushl %3\n\t"
        "pushl %2\n\t"
        "call *%1\n\t"
        "movl %%esi, %%esp"
        : "=a"(result)
        : "r"(fn), "r"(instance), "r"(info)
        : "esi", "ecx", "edx", "memory", "cc");
    return result;
}

TEST(HostEntry, RunsWithAStackAlignedToFourBytesOnly) {
    testing::TestHost host(64, 32, 3);
    for (int32_t f = 0; f < 3; ++f) {
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                host.inputs[f].at(x, y).luma =
                    static_cast<int16_t>(2000 + (((x + y + f) % 2) ? 220 : -220) + (x * 7) % 13);
            }
        }
    }
    host.checks = {1, 1, 1, 0};
    ASSERT_EQ(InitFilterCallback(nullptr), 1);
    host.Prepare(1);
    WorkingBuffers reference{};
    CreateWorkspace(&reference, ModuleWorkspace().level);
    testing::Image expected = host.current;
    FrameProcInfo info = host.info;
    info.pixels = expected.pixels.data();
    ASSERT_EQ(ProcessFrame(reference, &host.instance, &info), 1);

    host.Prepare(1);
    EXPECT_EQ(CallWithStackOffBy4(ProcessFrameCallback, &host.instance, &host.info), 1);
    EXPECT_EQ(std::vector<uint8_t>(
                  reinterpret_cast<uint8_t*>(expected.pixels.data()),
                  reinterpret_cast<uint8_t*>(expected.pixels.data() + expected.pixels.size())),
              std::vector<uint8_t>(reinterpret_cast<uint8_t*>(host.current.pixels.data()),
                                   reinterpret_cast<uint8_t*>(host.current.pixels.data() +
                                                              host.current.pixels.size())));
    DestroyWorkspace(&reference);
    EXPECT_EQ(ExitFilterCallback(nullptr), 1);
}

#endif

}  // namespace
}  // namespace venthra
