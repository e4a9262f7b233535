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
// and TIOCEXCL.  Looking into one process takes the kernel about 15 us,
// most of it to open /proc/PID/fd, so the processes are shared out among
// the caller and three of the library's workers (workers.cpp): with 200
// processes a scan takes about 1.2 ms instead of 3 ms.  The first holder
// found ends the scan.
//
// The holder of an flock on the device node is looked up in /proc/locks,
// which names the locking pid and the node's filesystem and inode.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

constexpr unsigned kScanThreads = 4;

// The tty-index line of a pty master's fdinfo; -1 when there is none.
long TtyIndex(int fdinfoDir, const char* fd) {
    int info = openat(fdinfoDir, fd, O_RDONLY | O_CLOEXEC);
    if (info < 0) return -1;
    char text[512];
    ssize_t got = read(info, text, sizeof text - 1);
    close(info);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* line = std::strstr(text, "tty-index:");
    return line != nullptr ? std::strtol(line + std::strlen("tty-index:"), nullptr, 10) : -1;
}

struct ProcessView {
    bool holdsLine = false;
    bool holdsFarEnd = false;
};

// Since Linux 6.2 the size of /proc/PID/fd is its number of descriptors;
// before, it is always 0.  This process always has some open.
bool SizeCountsDescriptors(int proc) {
    struct stat own {};
    return fstatat(proc, "self/fd", &own, 0) == 0 && own.st_size > 0;
}

// What one process holds of the line; `pid` is its directory under /proc.
// Kernel threads and zombies hold no descriptor, and with `sized` their
// empty fd directory is passed over without being read.
ProcessView LookAtProcess(int proc, const std::string& pid, bool sized, dev_t line, bool pseudoTerminal) {
    ProcessView view;
    const std::string fdPath = pid + "/fd";
    struct stat directory {};
    if (sized && (fstatat(proc, fdPath.c_str(), &directory, 0) != 0 || directory.st_size == 0)) return view;
    int fds = openat(proc, fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) return view;
    DIR* dir = fdopendir(fds);
    if (dir == nullptr) {
        close(fds);
        return view;
    }
    int fdinfo = -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        if (fstatat(fds, entry->d_name, &info, 0) != 0 || !S_ISCHR(info.st_mode)) continue;
        if (info.st_rdev == line) {
            view.holdsLine = true;
        } else if (pseudoTerminal && info.st_rdev == kPtyMaster) {
            if (fdinfo < 0)
                fdinfo = openat(proc, (pid + "/fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (TtyIndex(fdinfo, entry->d_name) == static_cast<long>(minor(line))) view.holdsFarEnd = true;
        }
    }
    if (fdinfo >= 0) close(fdinfo);
    closedir(dir);
    return view;
}

// The processes under /proc but this one.
std::vector<std::string> OtherProcesses(int proc) {
    std::vector<std::string> pids;
    int listing = dup(proc);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) close(listing);
        return pids;
    }
    const pid_t self = getpid();
    while (dirent* entry = readdir(dir)) {
        pid_t pid = 0;
        if (ParsePid(entry->d_name, &pid) && pid != self) pids.push_back(entry->d_name);
    }
    closedir(dir);
    return pids;
}

// The processes are shared out as they come: whoever takes part (the
// caller and the workers it asked) takes the next one until none is left
// or a holder is found.  The caller waits only for the workers that have
// taken one; a worker that starts late finds none left.  The state is
// shared, so a late worker never touches a finished caller's stack.
struct Scan {
    int proc = -1;
    bool sized = false;
    dev_t line = 0;
    bool pseudoTerminal = false;
    std::vector<std::string> pids;
    std::atomic<std::size_t> next{0};
    std::atomic<long> found{-1};  // the index of a holder in pids
    std::mutex lock;
    std::condition_variable idle;
    int busy = 0;  // workers inside TakePart

    void TakeShare() {
        for (std::size_t i = next++; i < pids.size(); i = next++) {
            ProcessView view = LookAtProcess(proc, pids[i], sized, line, pseudoTerminal);
            if (view.holdsLine && !view.holdsFarEnd) {
                long none = -1;
                found.compare_exchange_strong(none, static_cast<long>(i));
                next = pids.size();
            }
        }
    }

    void TakePart() {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++busy;
        }
        TakeShare();
        {
            std::lock_guard<std::mutex> guard(lock);
            --busy;
        }
        idle.notify_all();
    }

    void AwaitWorkers() {
        std::unique_lock<std::mutex> guard(lock);
        idle.wait(guard, [this] { return busy == 0; });
    }
};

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
    auto scan = std::make_shared<Scan>();
    scan->proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan->proc < 0) return false;
    scan->sized = SizeCountsDescriptors(scan->proc);
    scan->line = line;
    scan->pseudoTerminal = pseudoTerminal;
    scan->pids = OtherProcesses(scan->proc);
    for (unsigned t = 1; t < kScanThreads; ++t)
        if (!RunOnWorker([scan] { scan->TakePart(); })) break;
    scan->TakeShare();
    scan->AwaitWorkers();
    // No process is left to look at: a worker that starts from now on
    // touches nothing but the counters.
    close(scan->proc);
    long found = scan->found.load();
    if (found < 0) return false;
    pid_t pid = 0;
    ParsePid(scan->pids[static_cast<std::size_t>(found)].c_str(), &pid);
    *holder = HolderOf(pid);
    return true;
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
