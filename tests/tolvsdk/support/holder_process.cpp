// holder_process.cpp - another process that holds a line.
#include "holder_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

namespace tolvtest {
namespace {

constexpr int kReadyFd = 3;

// Puts the pipe at 3 and the kept descriptors at 4, 5 ..., by way of
// copies above all of them so that no move overwrites another's source.
bool ArrangeDescriptors(int ready, const std::vector<int>& keep) {
    constexpr int kAside = 200;
    std::vector<int> aside;
    int readyAside = fcntl(ready, F_DUPFD, kAside);
    if (readyAside < 0) return false;
    for (int fd : keep) {
        int copy = fcntl(fd, F_DUPFD, kAside);
        if (copy < 0) return false;
        aside.push_back(copy);
    }
    if (dup2(readyAside, kReadyFd) != kReadyFd) return false;
    for (std::size_t i = 0; i < aside.size(); ++i)
        if (dup2(aside[i], kFirstKeptFd + static_cast<int>(i)) < 0) return false;
    close_range(static_cast<unsigned>(kFirstKeptFd + aside.size()), ~0U, 0);
    return true;
}

}  // namespace

HolderProcess::HolderProcess(const std::function<std::string()>& setUp, const std::vector<int>& keep) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        if (!ArrangeDescriptors(ready[1], keep)) _exit(1);
        const std::string text = setUp() + "\n";
        (void)!write(kReadyFd, text.data(), text.size());
        close(kReadyFd);
        for (;;) pause();
    }
    running_ = pid_ > 0;
    close(ready[1]);
    std::string text;
    char chunk[256];
    ssize_t got;
    // Up to the end of the line, not of the pipe: a process the child
    // starts may keep the pipe open.
    while (pid_ > 0 && text.find('\n') == std::string::npos &&
           (got = read(ready[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    close(ready[0]);
    text = text.substr(0, text.find('\n'));
    text_ = text;
}

HolderProcess::~HolderProcess() {
    Kill();
}

void HolderProcess::Kill() {
    if (pid_ > 0 && running_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    running_ = false;
}

bool OpenAndHold(const std::string& path, Hold how) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    switch (how) {
        case Hold::Open:
            return true;
        case Hold::Exclusive:
            return ioctl(fd, TIOCEXCL) == 0;
        case Hold::Flock:
            return flock(fd, LOCK_EX | LOCK_NB) == 0;
        case Hold::RecordLock: {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            return fcntl(fd, F_SETLK, &lock) == 0;
        }
    }
    return false;
}

std::string HeldBy(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return "port busy (held by pid " + std::to_string(pid) + ", " + name + ")";
}

}  // namespace tolvtest
