#pragma once
// Waiting for a process that is not our child to wait for (an orphan, a grandchild): its pidfd
// turns readable when it exits.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// True once `pid` has exited (or was gone already); false when it still runs after `limit`.
inline bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd exited{fd, POLLIN, 0};
    const bool done = ::poll(&exited, 1, static_cast<int>(limit.count())) == 1;
    ::close(fd);
    return done;
}
