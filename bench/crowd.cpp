// crowd.cpp - the children, their readiness and their release.
#include "crowd.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bench {
namespace {

// The child's whole life, in raw system calls: keep `ready` and
// `release`, open a few descriptors, say so, wait for the release.
[[noreturn]] void BeOneOfTheCrowd(int ready, int release) {
    // Ends itself (SIGALRM) after kMostSeconds, should the bench never
    // release it; setitimer, since not every architecture has the alarm
    // system call (arm64 has none).
    itimerval most{};
    most.it_value.tv_sec = Crowd::kMostSeconds;
    syscall(SYS_setitimer, ITIMER_REAL, &most, nullptr);
    // Every inherited descriptor goes but the two pipes' ends we keep.
    const unsigned low = static_cast<unsigned>(std::min(ready, release));
    const unsigned high = static_cast<unsigned>(std::max(ready, release));
    syscall(SYS_close_range, 0U, low - 1, 0U);
    syscall(SYS_close_range, low + 1, high - 1, 0U);
    syscall(SYS_close_range, high + 1, ~0U, 0U);
    syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
    syscall(SYS_openat, AT_FDCWD, "/dev/zero", O_RDONLY);
    int own[2];
    syscall(SYS_pipe2, own, 0);
    const char byte = 1;
    syscall(SYS_write, ready, &byte, 1);
    syscall(SYS_close, ready);
    char got = 0;
    while (syscall(SYS_read, release, &got, 1) < 0 && errno == EINTR) {
    }
    syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

}  // namespace

Crowd::Crowd(int count) {
    count = std::clamp(count, 0, kMostProcesses);
    if (count == 0) return;
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (pipe2(release, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        close(ready[0]);
        close(ready[1]);
        return;
    }
    release_ = release[1];
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0) BeOneOfTheCrowd(ready[1], release[0]);
        if (child < 0) {
            error_ = std::string("fork after ") + std::to_string(i) + " processes: " + std::strerror(errno);
            break;
        }
        children_.push_back(child);
    }
    close(ready[1]);
    close(release[0]);
    // One byte from each child that is up; the end of the pipe once every
    // child has written or died.
    char bytes[256];
    while (ready_ < static_cast<int>(children_.size())) {
        const ssize_t got = read(ready[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        ready_ += static_cast<int>(got);
    }
    close(ready[0]);
    if (ready_ < static_cast<int>(children_.size()) && error_.empty())
        error_ = std::to_string(children_.size() - static_cast<std::size_t>(ready_)) + " children died early";
}

Crowd::~Crowd() {
    if (release_ >= 0) close(release_);
    for (pid_t child : children_)
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
}

}  // namespace bench
