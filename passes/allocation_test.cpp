// Frame processing must not touch the heap. This program counts every malloc family call
// (the link wraps them) and every operator new while the frame entry runs many frames with all
// three passes on; the host's own services are left out of the count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/adaptive_filter.h"
#include "core/settings.h"
#include "core/workspace_block.h"
#include "cpu/kernel_sets.h"
#include "host/frame_entry.h"
#include "kernels/batch_kernel_set.h"
#include "passes/passes.h"
#include "testing/pass_fixture.h"

namespace {

// Every allocation in the process passes through Count, including the test framework's own, but
// only those made while gCounting is true add to gAllocations. CountedScope zeroes the count and
// then switches counting on.
bool gCounting = false;
long gAllocations = 0;

// Called before the real allocation, so a request that then fails still counts.
void Count() {
    if (gCounting) ++gAllocations;
}

}  // namespace

extern "C" {
// These names pair with the __wrap_ functions below under the linker's wrap option: calls to
// malloc reach __wrap_malloc, and __real_malloc reaches the C library's malloc.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);

// Each wrapper counts and then forwards its arguments unchanged, so results and failures are the
// library's own.
void* __wrap_malloc(size_t size) {
    Count();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    Count();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    Count();
    return __real_realloc(block, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __real_aligned_alloc(alignment, size);
}
// posix_memalign reports failure by its return code rather than a null pointer; the call is
// counted either way.
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
    Count();
    return __real_posix_memalign(block, alignment, size);
}
}

// The shared C++ runtime's operator new reaches malloc without passing through the wrapper, so
// every form of operator new is replaced as well (a sanitizer runtime would otherwise supply
// the array and nothrow forms itself).
namespace {

// A zero-byte request asks for one byte, so operator new(0) still gets a distinct pointer. Failure
// comes back as null so that the nothrow forms can share this, and the throwing forms wrap it in
// OrThrow.
void* CountedNew(size_t size) {
    Count();
    return __real_malloc(size == 0 ? 1 : size);
}

// The align_val_t goes straight to posix_memalign. For example, new (std::align_val_t{64})
// double[4] asks for 32 bytes on a 64-byte boundary. A nonzero result code becomes null.
void* CountedAlignedNew(size_t size, std::align_val_t alignment) {
    Count();
    void* block = nullptr;
    if (__real_posix_memalign(&block, static_cast<size_t>(alignment), size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    return block;
}

// Throwing forms turn null into std::bad_alloc; the nothrow forms skip this and hand null back.
void* OrThrow(void* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// Out of line, so that the compiler does not pair a free it can see with the new it can see.
__attribute__((noinline)) void ReleaseBlock(void* block) {
    // free is not among the wrapped names, so releasing a block never counts. Blocks from both
    // malloc and posix_memalign are released by free.
    std::free(block);
}

}  // namespace

// Replacing the global forms replaces them for the whole program, test framework included. The
// plain and array forms share CountedNew, and the aligned forms share CountedAlignedNew.
void* operator new(size_t size) {
    return OrThrow(CountedNew(size));
}
void* operator new[](size_t size) {
    return OrThrow(CountedNew(size));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return CountedNew(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return CountedNew(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return OrThrow(CountedAlignedNew(size, alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return OrThrow(CountedAlignedNew(size, alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedAlignedNew(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedAlignedNew(size, alignment);
}

// Size and alignment are ignored: every block came from malloc or posix_memalign, and free
// releases both alike.
void operator delete(void* block) noexcept {
    ReleaseBlock(block);
}
void operator delete[](void* block) noexcept {
    ReleaseBlock(block);
}
void operator delete(void* block, size_t) noexcept {
    ReleaseBlock(block);
}
void operator delete[](void* block, size_t) noexcept {
    ReleaseBlock(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    ReleaseBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    ReleaseBlock(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    ReleaseBlock(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    ReleaseBlock(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    ReleaseBlock(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    ReleaseBlock(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    ReleaseBlock(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    ReleaseBlock(block);
}

namespace venthra::testing {
namespace {

// Scopes must not nest, because an inner scope's destructor would switch counting off for the
// outer one. The destructor leaves gAllocations as it stands.
struct CountedScope {
    CountedScope() {
        gAllocations = 0;
        gCounting = true;
    }
    ~CountedScope() { gCounting = false; }
};

// With a one-byte fallback and three malloc-based wrappers, this checks that none of the paths is
// missed.
TEST(AllocationCounter, SeesEveryKindOfAllocation) {
    // Calling through volatile function pointers makes the calls happen at run time, rather than
    // letting the compiler drop them together with their frees.
    void* (*volatile viaMalloc)(size_t) = std::malloc;
    void* (*volatile viaCalloc)(size_t, size_t) = std::calloc;
    long counted = 0;
    {
        CountedScope scope;
        void* a = viaMalloc(16);
        void* b = viaCalloc(4, 4);
        std::vector<int>* c = new std::vector<int>(100);
        auto* d = new (std::align_val_t{64}) double[4];
        auto* e = new (std::nothrow) int[8];
        // Expected are one each for malloc, calloc, the vector object, its 100 ints, the aligned
        // array and the nothrow array. That makes six, and the check allows more.
        counted = gAllocations;
        std::free(a);
        std::free(b);
        delete c;
        ::operator delete[](d, std::align_val_t{64});
        delete[] e;
    }
    EXPECT_GE(counted, 6);
}

// The services of the test host record every call, which allocates; that is the host's
// business, so the count pauses while they run.
GetFrameStatusFn gStatus;
// These hold the host's original services, so the Uncounted wrappers can forward to them.
SetFilteringCacheSizeFn gCacheSize;
GetFilteringCacheFrameFn gCacheFrame;

// Counting is switched back on unconditionally afterwards. These wrappers must therefore only be
// reached inside a CountedScope, as they are during ProcessFrame here.
int32_t VENTHRA_CDECL UncountedStatus(void* handle, int32_t frame, FrameStatus* status) {
    gCounting = false;
    const int32_t result = gStatus(handle, frame, status);
    gCounting = true;
    return result;
}

int32_t VENTHRA_CDECL UncountedCacheSize(FilterInstance* instance, int32_t stride,
                                         int32_t maxHeight, int32_t frames, int32_t flags) {
    gCounting = false;
    const int32_t result = gCacheSize(instance, stride, maxHeight, frames, flags);
    gCounting = true;
    return result;
}

YcPixel* VENTHRA_CDECL UncountedCacheFrame(FilterInstance* instance, void* handle, int32_t frame) {
    gCounting = false;
    YcPixel* result = gCacheFrame(instance, handle, frame);
    gCounting = true;
    return result;
}

// The suite is parameterised on ProcessorLevel and instantiated below over LevelsToTest.
class FrameAllocationTest : public ::testing::TestWithParam<ProcessorLevel> {};

TEST_P(FrameAllocationTest, ProcessFrameNeverAllocates) {
    constexpr int32_t kWidth = 88, kHeight = 61, kFrames = 6;
    WorkingBuffers workspace{};
    // The workspace is created before any scope and destroyed after the host, so its own
    // allocations stay uncounted.
    CreateWorkspace(&workspace, GetParam());
    {
        TestHost host(kWidth, kHeight, kFrames);
        host.checks[check::removeHorizontal] = 1;
        host.checks[check::removeVertical] = 1;
        host.checks[check::removeTemporal] = 1;
        host.tracks[track::keyframeWindow] = 2;
        // Key frames at 0 and 3 fall inside the six frames.
        host.keyFrames = {0, 3};
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            Image& image = host.inputs[frame];
            for (int32_t y = 0; y < image.rows; ++y) {
                // The first value is 1000 + 7y + 30·frame, for example 1044 at frame 1, row 2. The
                // second cycles through 0, 90 and 180 as y + frame rises.
                DotRow(image, y, static_cast<int16_t>(1000 + 7 * y + 30 * frame),
                       static_cast<int16_t>(((y + frame) % 3) * 90), 0, image.stride - 1);
            }
        }
        // The originals must be saved before they are overwritten, or each wrapper would call
        // itself.
        gStatus = host.services.getFrameStatus;
        gCacheSize = host.services.setFilteringCacheSize;
        gCacheFrame = host.services.getFilteringCacheFrame;
        host.services.getFrameStatus = UncountedStatus;
        host.services.setFilteringCacheSize = UncountedCacheSize;
        host.services.getFilteringCacheFrame = UncountedCacheFrame;

        // Emulated 32-bit runs are a hundred times slower: one round there.
        const int32_t rounds = std::getenv("VENTHRA_TEST_CPU") ? 1 : 3;
        // This is summed over every round and frame, so a single stray allocation anywhere fails
        // the test.
        long allocations = 0;
        // Later rounds process the same frames again with a workspace that has already been used.
        for (int32_t round = 0; round < rounds; ++round) {
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                // Prepare and the copy of the current image both run outside the scope, so their
                // allocations are not counted.
                host.Prepare(frame);
                const Image before = host.current;
                {
                    CountedScope scope;
                    ASSERT_EQ(ProcessFrame(workspace, &host.instance, &host.info), 1);
                    // The count is read before the scope ends, and the next scope resets it to
                    // zero.
                    allocations += gAllocations;
                }
                // Frame 1 of the first round must really change, so a count of zero cannot come
                // from passes that never ran.
                if (round == 0 && frame == 1) {
                    EXPECT_FALSE(SameImage(host.current, before)) << "the passes ran";
                }
            }
        }
        EXPECT_EQ(allocations, 0);
    }
    DestroyWorkspace(&workspace);
}

// The adaptive mode's planes are made before the first frame, as a host makes them at start-up.
TEST_P(FrameAllocationTest, TheAdaptiveModeNeverAllocates) {
    constexpr int32_t kWidth = 96, kHeight = 62;
    // Both blocks are sized and allocated before counting starts. WorkspaceInBlock and
    // AdaptivePlanesInBlock only place views inside them.
    std::vector<uint8_t> block(WorkspaceBlockBytes());
    std::vector<uint8_t> planesBlock(AdaptivePlanesBytes(kWidth * kHeight));
    const Workspace workspace = WorkspaceInBlock(block.data());
    const AdaptivePlanes planes = AdaptivePlanesInBlock(planesBlock.data(), kWidth * kHeight);
    std::vector<int16_t> previous(kWidth * kHeight), current(kWidth * kHeight),
        next(kWidth * kHeight);
    FilterSettings settings{150, 50, 0, 5, 0, kHeight - 1, 0, kWidth - 1, true, true, false, false};
    const ProcessRegion region{0, kHeight - 1, 0, kWidth - 1};
    long allocations = 0;
    for (int32_t frame = 0; frame < 3; ++frame) {
        for (int32_t i = 0; i < kWidth * kHeight; ++i) {
            // previous differs from next by (i % 7) * 20 * frame. That is zero at frame 0 and, for
            // example, 120 where i % 7 is 3 at frame 2.
            const int32_t dots = DotSign(i % kWidth + i / kWidth + frame) * 90;
            previous[i] = static_cast<int16_t>(1200 - dots + (i % 7) * 20 * frame);
            current[i] = static_cast<int16_t>(1200 + dots);
            next[i] = static_cast<int16_t>(1200 - dots);
        }
        const LumaFrame luma{LumaView{current.data(), kWidth, 1},
                             ConstLumaView{previous.data(), kWidth, 1},
                             ConstLumaView{next.data(), kWidth, 1}, kWidth, kHeight};
        // The scope is opened after the buffers are filled, so filling stays uncounted. It closes
        // at the end of each frame.
        CountedScope scope;
        ASSERT_TRUE(FilterLumaAdaptive(settings, luma, region, KernelSetFor(GetParam()), workspace,
                                       planes));
        allocations += gAllocations;
    }
    EXPECT_EQ(allocations, 0);
}

// Each instance is named by LevelTestName of its level.
INSTANTIATE_TEST_SUITE_P(Levels, FrameAllocationTest, ::testing::ValuesIn(LevelsToTest()),
                         [](const auto& info) { return LevelTestName(info.param); });

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// The batched temporal pass, called with each batch set this processor runs, on a frame tall
// enough for batches and not a whole number of them.
TEST(BatchedTemporalAllocation, NeverAllocates) {
    constexpr int32_t kWidth = 130, kHeight = 250;
    std::vector<int16_t> previous(kWidth * kHeight), current(kWidth * kHeight),
        next(kWidth * kHeight);
    for (size_t i = 0; i < current.size(); ++i) {
        previous[i] = static_cast<int16_t>(i % 251);
        current[i] = static_cast<int16_t>(i % 241 + ((i & 2) ? 90 : 0));
        next[i] = static_cast<int16_t>(i % 239);
    }
    // The storage holds two planes of kHeight lines and four lines, plus four floats of slack for
    // moving p onto a 16-byte boundary.
    std::vector<float> storage(2 * kHeight * kLineLength + 4 * kLineLength + 4);
    // This assumes the data is at least 4-byte aligned. For an address 8 past a 16-byte boundary,
    // (16 − 8) % 16 = 8 bytes, which is 2 floats. The slack covers the largest shift, 12 bytes or
    // 3 floats.
    float* p = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16 / 4;
    float* lines = p + 2 * kHeight * kLineLength;
    // Two planes of kHeight lines come first, then four single lines from the block after them.
    const Workspace workspace{p,
                              p + kHeight * kLineLength,
                              lines,
                              lines + kLineLength,
                              lines + 2 * kLineLength,
                              lines + 3 * kLineLength};
    const LumaFrame frame{LumaView{current.data(), kWidth, 1},
                          ConstLumaView{previous.data(), kWidth, 1},
                          ConstLumaView{next.data(), kWidth, 1}, kWidth, kHeight};
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        // Only levels with a batch set that this processor can run are measured.
        if (entry.kernels->batch == nullptr || !ProcessorRuns(entry.level)) continue;
        CountedScope scope;
        // The region stops short of the frame's edges on every side.
        RemoveTemporalDots(frame, ProcessRegion{3, kHeight - 2, 1, kWidth - 5}, *entry.kernels,
                           workspace);
        // The level's name is printed with any failure.
        EXPECT_EQ(gAllocations, 0) << entry.name;
    }
}
#endif

}  // namespace
}  // namespace venthra::testing
