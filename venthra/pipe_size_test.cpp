#include "venthra/pipe_size.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace venthra {
namespace {

TEST(EnlargePipe, GrowsAPipeToAWholeFrameOrMore) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int before = fcntl(ends[1], F_GETPIPE_SZ);
    EnlargePipe(ends[1]);
    const int after = fcntl(ends[1], F_GETPIPE_SZ);
    // The kernel may grant less than asked (its limit for unprivileged processes), never less
    // than the pipe had.
    EXPECT_GE(after, before);
    if (geteuid() == 0) {
        EXPECT_GE(after, 1 << 20);
    }
    // Either end names the same pipe.
    EnlargePipe(ends[0]);
    EXPECT_EQ(fcntl(ends[0], F_GETPIPE_SZ), after);
    close(ends[0]);
    close(ends[1]);
}

TEST(EnlargePipe, LeavesFilesAndClosedDescriptorsAlone) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EnlargePipe(fileno(file));
    EXPECT_GE(std::fputs("still writable", file), 0);
    std::fclose(file);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    close(ends[1]);
    EnlargePipe(ends[1]);  // closed: nothing happens, nothing fails
}

}  // namespace
}  // namespace venthra
