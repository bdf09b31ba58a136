#include "venthra/pipe_size.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace venthra {
namespace {

constexpr int kPipeBytes = 1 << 20;

}  // namespace

void EnlargePipe(int fd) {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    if (fcntl(fd, F_GETPIPE_SZ) >= kPipeBytes) return;
    // Above /proc/sys/fs/pipe-max-size an unprivileged process is refused: the pipe then keeps
    // its size, which still works.
    fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#else
    (void)fd;
#endif
}

}  // namespace venthra
