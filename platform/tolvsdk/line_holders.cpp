// line_holders.cpp - which other process has a line open, found the way
// fuser finds it: every /proc/PID/fd/N is stat'ed and compared with the
// line's device number.
//
// Not counted as holders:
//   this process             its own descriptors (a second handle of this
//                            library is kept out by flock instead)
//   the far end of a pty     a process that holds the pseudo-terminal's
//                            master side too, whose /proc/PID/fdinfo shows
//                            the slave's number as tty-index: the
//                            simulator or socat that serves the line
// Processes whose descriptors this user may not read are passed over, as
// fuser passes over them; those are kept out by the device's permissions
// and TIOCEXCL.  A scan takes about 15 us per process.
//
// The holder of an flock on the device node is looked up in /proc/locks,
// which names the locking pid and the node's filesystem and inode.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

const dev_t kPtyMaster = makedev(5, 2);  // /dev/ptmx and /dev/pts/ptmx

bool ParsePid(const char* text, pid_t* pid) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) return false;
    *pid = static_cast<pid_t>(value);
    return true;
}

// The tty-index line of a pty master's fdinfo; -1 when there is none.
long TtyIndex(const std::string& fdinfoPath) {
    int fd = open(fdinfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* line = std::strstr(text, "tty-index:");
    return line != nullptr ? std::strtol(line + std::strlen("tty-index:"), nullptr, 10) : -1;
}

struct ProcessView {
    bool holdsLine = false;
    bool holdsFarEnd = false;
};

// What one process holds of the line.
ProcessView LookAtProcess(const std::string& pidDir, dev_t line, bool pseudoTerminal) {
    ProcessView view;
    std::string fdDir = pidDir + "/fd";
    DIR* dir = opendir(fdDir.c_str());
    if (dir == nullptr) return view;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISCHR(info.st_mode)) continue;
        if (info.st_rdev == line)
            view.holdsLine = true;
        else if (pseudoTerminal && info.st_rdev == kPtyMaster &&
                 TtyIndex(pidDir + "/fdinfo/" + entry->d_name) == static_cast<long>(minor(line)))
            view.holdsFarEnd = true;
    }
    closedir(dir);
    return view;
}

}  // namespace

Holder HolderOf(pid_t pid) {
    Holder holder;
    holder.pid = pid;
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t got = read(fd, holder.name, sizeof holder.name - 1);
        close(fd);
        if (got > 0 && holder.name[got - 1] == '\n') --got;
        holder.name[got > 0 ? got : 0] = '\0';
    }
    return holder;
}

bool FindLineHolder(dev_t line, bool pseudoTerminal, Holder* holder) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    const pid_t self = getpid();
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = 0;
        if (!ParsePid(entry->d_name, &pid) || pid == self) continue;
        ProcessView view = LookAtProcess(std::string("/proc/") + entry->d_name, line, pseudoTerminal);
        if (view.holdsLine && !view.holdsFarEnd) {
            *holder = HolderOf(pid);
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

// Lines of /proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:05:85 0 EOF"; a
// lock someone waits for has "->" after the number.
bool FindFlockHolder(dev_t filesystem, ino_t inode, Holder* holder) {
    int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos) continue;
        std::istringstream fields(line);
        std::string number, type, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> type >> mode >> access >> pid >> where)) continue;
        unsigned majorNumber = 0, minorNumber = 0;
        unsigned long node = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &majorNumber, &minorNumber, &node) != 3) continue;
        if (makedev(majorNumber, minorNumber) == filesystem && node == inode && pid > 0) {
            *holder = HolderOf(static_cast<pid_t>(pid));
            return true;
        }
    }
    return false;
}

}  // namespace tolv
