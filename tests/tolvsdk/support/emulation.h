// emulation.h - whether the test runs under a user-mode emulator
// (qemu-user, as a cross build's tests do through binfmt_misc).
//
// Such an emulator leaves a few calls unimplemented or faked: the few tests
// that depend on one skip under it, and run natively.  The emulator shows a
// process its own program as /proc/self/exe, but the kernel shows any other
// process's /proc/PID/exe as what really runs: the emulator.  So a child's
// /proc/PID/exe differs from our /proc/self/exe only under emulation.
#pragma once

#include <limits.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tolvtest {

inline std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

inline bool UnderEmulation() {
    int gate[2];
    if (pipe(gate) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        // Waits until the parent has looked, then ends.
        char byte;
        close(gate[1]);
        while (read(gate[0], &byte, 1) < 0) {
        }
        _exit(0);
    }
    close(gate[0]);
    const std::string own = LinkTarget("/proc/self/exe");
    const std::string childs = child > 0 ? LinkTarget("/proc/" + std::to_string(child) + "/exe") : own;
    close(gate[1]);
    if (child > 0) waitpid(child, nullptr, 0);
    return !childs.empty() && childs != own;
}

}  // namespace tolvtest
