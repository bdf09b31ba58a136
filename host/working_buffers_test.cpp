/*
 * Tests the workspace against a recording heap that places each block at a different offset from a
 * 16-byte boundary and can refuse one chosen request. The tests check the request sizes and order,
 * the alignment and fit of each usable span, that exactly the returned blocks are freed, and that
 * one refusal leaves the workspace not ready while the other five are still freed. Release only
 * records; FreeBacking frees the real memory and resets the heap between tests. A last test checks
 * start-up and shut-down through the module's callbacks.
 */
#include "host/working_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/callbacks.h"

namespace venthra {
namespace {

// A heap that hands out blocks at every possible offset from a 16-byte boundary, refuses the
// request it is told to, and remembers what it was asked and what it freed.
struct RecordingHeap {
    std::vector<uint32_t> requested;
    std::vector<void*> returned;
    std::vector<void*> freed;
    std::vector<void*> backing;
    int refuse = -1;  // index of the request to refuse
};
RecordingHeap gHeap;

void* Allocate(uint32_t bytes) {
    const int index = static_cast<int>(gHeap.requested.size());
    gHeap.requested.push_back(bytes);
    if (index == gHeap.refuse) return nullptr;
    // Rounding bytes + 32 up to a multiple of 16 leaves room for the offset of at most 15 and
    // keeps the size the multiple aligned_alloc needs. For 0x7F: 127 + 47 = 174, which rounds down
    // to 160, and 160 is at least 127 + 15.
    char* raw = static_cast<char*>(std::aligned_alloc(16, (bytes + 47) & ~15u));
    gHeap.backing.push_back(raw);
    // This reads as 1 + (5 * index) % 16. Blocks 4 and 5 get offsets 5 and 10. Block 3, offset 16,
    // is aligned, which exercises the check that an aligned block is used as it is.
    void* block = raw + 1 + 5 * index % 16;  // 1, 6, 11, 0 (16), ...
    gHeap.returned.push_back(block);
    return block;
}

void Release(void* block) {
    gHeap.freed.push_back(block);
}

void FreeBacking() {
    for (void* raw : gHeap.backing) std::free(raw);
    gHeap = RecordingHeap{};
}

TEST(WorkingBuffers, RequestsEveryBlockInOrderAlignsItAndFreesWhatTheHeapReturned) {
    WorkingBuffers workspace;
    CreateWorkspaceWith(&workspace, LevelSse, {Allocate, Release});
    ASSERT_TRUE(workspace.ready);
    EXPECT_EQ(workspace.level, LevelSse);
    EXPECT_EQ(gHeap.requested,
              std::vector<uint32_t>({0x40000F, 0x40000F, 0x100F, 0x100F, 0x100F, 0x7F}));

    const AlignedBlock* blocks[] = {&workspace.planeA,   &workspace.planeB,
                                    &workspace.lineWork, &workspace.lineA,
                                    &workspace.lineB,    &workspace.thresholdVectors};
    // Each usable size is the request minus 15: 0x40000F gives 4 MiB, 0x100F gives 4096 and 0x7F
    // gives 112.
    const uint32_t usable[] = {4u << 20, 4u << 20, 4096, 4096, 4096, 112};
    for (int i = 0; i < 6; ++i) {
        const auto heap = reinterpret_cast<uintptr_t>(blocks[i]->heap);
        const auto start = reinterpret_cast<uintptr_t>(blocks[i]->start);
        EXPECT_EQ(blocks[i]->heap, gHeap.returned[i]);
        EXPECT_EQ(start % 16, 0u) << i;
        EXPECT_GE(start, heap) << i;
        EXPECT_LE(start - heap, 15u) << i;
        // The usable span must end inside the bytes that were requested, whatever the offset.
        EXPECT_LE(start + usable[i], heap + gHeap.requested[i]) << i;
        if (heap % 16 == 0) {
            EXPECT_EQ(start, heap) << "an aligned block is used as it is";
        }
    }
    DestroyWorkspaceWith(&workspace, {Allocate, Release});
    // Both lists are sorted, since only the set of freed blocks matters, not the order.
    std::vector<void*> freed = gHeap.freed, returned = gHeap.returned;
    std::sort(freed.begin(), freed.end());
    std::sort(returned.begin(), returned.end());
    EXPECT_EQ(freed, returned);
    EXPECT_FALSE(workspace.ready);
    FreeBacking();
}

TEST(WorkingBuffers, AFailedAllocationLeavesItNotReadyAndFreesTheRest) {
    for (int refuse = 0; refuse < 6; ++refuse) {
        gHeap.refuse = refuse;
        WorkingBuffers workspace;
        CreateWorkspaceWith(&workspace, LevelScalar, {Allocate, Release});
        EXPECT_FALSE(workspace.ready) << refuse;
        DestroyWorkspaceWith(&workspace, {Allocate, Release});
        // Five frees: the refused block's heap pointer is null, so Release skips it.
        EXPECT_EQ(gHeap.freed.size(), 5u) << refuse;
        FreeBacking();
    }
}

// Uses the module's own workspace. After shut-down its pointers are null and it is no longer
// ready.
TEST(ModuleStartUp, MakesTheWorkspaceAtTheLevelInForceAndShutDownFreesIt) {
    EXPECT_EQ(InitFilterCallback(nullptr), 1);
    const WorkingBuffers& workspace = ModuleWorkspace();
    EXPECT_TRUE(workspace.ready);
    EXPECT_EQ(workspace.level, ChooseProcessorLevel());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(workspace.lineWork.start) % 16, 0u);
    EXPECT_EQ(ExitFilterCallback(nullptr), 1);
    EXPECT_FALSE(workspace.ready);
    EXPECT_EQ(workspace.planeA.heap, nullptr);
}

}  // namespace
}  // namespace venthra
