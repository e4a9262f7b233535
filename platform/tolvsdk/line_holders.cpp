// line_holders.cpp - which other process has a line open, found the way
// fuser finds it: every /proc/PID/fd/N is stat'ed and compared with the
// line's node.
//
// A descriptor holds the line when it names a character device with the
// line's device number and, for a pseudo-terminal, on the line's devpts
// instance (st_dev): a process in another instance (a container, a chroot
// with its own /dev/pts) that holds its own terminal of the same number
// does not hold ours.
//
// Not counted as holders:
//   this process             its own descriptors (a second handle of this
//                            library is kept out by flock instead)
//   the far end of a pty     a process that holds the master side of the
//                            same terminal too: the simulator or socat that
//                            serves the line.  A master's /proc/PID/fdinfo
//                            names its terminal's number (tty-index); its
//                            instance is the one its node is on when it
//                            was opened as /dev/pts/ptmx, and otherwise the
//                            one mounted at "pts" beside its node (as the
//                            kernel finds it for /dev/ptmx), looked up in
//                            that process's own view of the file system
//                            (/proc/PID/root).
//
// The walk is one pass over /proc, in the calling thread, with buffers on
// the stack: nothing is allocated per process or per descriptor.  A
// process without descriptors (a kernel thread, a zombie) is passed over on
// one stat, where the kernel counts descriptors in the size of
// /proc/PID/fd (Linux 6.2 and later).  Descriptors are stat'ed with
// AT_STATX_DONT_SYNC, so that a file on a network file system that does
// not answer cannot hold the walk up.  The first holder found ends it; so
// does the open's deadline, which only a machine of tens of thousands of
// processes reaches (the walk costs some 10 to 60 us per process).
//
// A process whose descriptors this user may not read (another user's,
// without root; one that a security module shields even from root) is
// counted, not guessed at; so is a /proc that hides the
// processes of other users (hidepid=invisible).  The caller says so in the
// trace of its open.
//
// /proc/locks names the pid of every lock and the node it is on, for every
// user: it names the holder of an flock that keeps us out, and, where the
// walk could not look everywhere, a process of another user that holds
// another kind of lock on the line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "line_holders.h"

#include "clock.h"
#include "device_check.h"
#include "process_info.h"
#include "reasons.h"
#include "small_file.h"

namespace tolv {
namespace {

const dev_t kPtyMaster = makedev(5, 2);  // /dev/ptmx and /dev/pts/ptmx

// Kernel threads carry this in field 9 of /proc/PID/stat.
constexpr unsigned long kKernelThreadFlag = 0x00200000;

// Directory entries read at a time: enough for a few hundred processes or
// descriptors per system call, small enough for any thread's stack.
constexpr std::size_t kEntryBuffer = 4096;

// Room for "PID/fdinfo" and the like, PID being a name under /proc.
constexpr std::size_t kProcPath = sizeof(dirent64::d_name) + 16;

bool ParsePid(const char* text, pid_t* pid) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) return false;
    *pid = static_cast<pid_t>(value);
    return true;
}

bool Denied(int error) {
    return error == EACCES || error == EPERM;
}

// What the kernel says of the file a descriptor names, from the kernel's
// cache alone.
bool StatDescriptor(int fds, const char* name, struct stat* info) {
    struct statx got {};
    if (statx(fds, name, AT_STATX_DONT_SYNC, STATX_TYPE, &got) != 0) return false;
    info->st_mode = got.stx_mode;
    info->st_rdev = makedev(got.stx_rdev_major, got.stx_rdev_minor);
    info->st_dev = makedev(got.stx_dev_major, got.stx_dev_minor);
    return true;
}

// Since Linux 6.2 the size of /proc/PID/fd is its number of descriptors;
// before, it is always 0.  This process always has some open.
bool SizeCountsDescriptors(int proc) {
    struct stat own {};
    return fstatat(proc, "self/fd", &own, 0) == 0 && own.st_size > 0;
}

// A kernel thread or a zombie, which hold no descriptor, from
// /proc/PID/stat (readable by every user).  Asked only of a process whose
// descriptors could not be read on a kernel that does not count them.
bool HoldsNoDescriptors(int proc, const char* pid) {
    char path[kProcPath];
    std::snprintf(path, sizeof path, "%s/stat", pid);
    ProcessStat stat;
    if (!ReadProcessStat(proc, path, &stat)) return true;  // gone since it was listed
    return stat.state == 'Z' || stat.state == 'X' || (stat.flags & kKernelThreadFlag) != 0;
}

// The tty-index line of a pty master's fdinfo; -1 when there is none.
long TtyIndex(int fdinfoDir, const char* fd) {
    char text[512];
    if (ReadSmallFileAt(fdinfoDir, fd, text, sizeof text) <= 0) return -1;
    const char* line = std::strstr(text, "tty-index:");
    return line != nullptr ? std::strtol(line + std::strlen("tty-index:"), nullptr, 10) : -1;
}

// The devpts instance that serves the master `fd` of process `pid` whose
// node is not on a devpts: the one mounted at "pts" in the directory of its
// node (/dev/ptmx -> /dev/pts), as that process sees its file system.
bool MasterOfInstance(int proc, const char* pid, int fds, const char* fd, dev_t instance) {
    char node[PATH_MAX];
    ssize_t length = readlinkat(fds, fd, node, sizeof node - 1);
    if (length <= 0 || node[0] != '/') return false;
    node[length] = '\0';
    char* slash = std::strrchr(node, '/');
    *slash = '\0';
    char pts[PATH_MAX + kProcPath];
    std::snprintf(pts, sizeof pts, "%s/root%s/pts", pid, node);
    struct stat info {};
    return fstatat(proc, pts, &info, 0) == 0 && info.st_dev == instance;
}

struct Line {
    const DeviceIdentity& identity;
    long index;  // a pseudo-terminal's number, as fdinfo shows it
};

bool IsLine(const struct stat& info, const DeviceIdentity& line) {
    return info.st_rdev == line.rdev && (!line.pseudoTerminal || info.st_dev == line.filesystem);
}

enum class Look { Nothing, Holds, Unchecked };

// What one process holds of the line; `pid` is its directory under /proc.
class ProcessLook {
public:
    ProcessLook(int proc, const char* pid, const Line& line) : proc_(proc), pid_(pid), line_(line) {}
    ~ProcessLook() {
        if (fdinfo_ >= 0) close(fdinfo_);
        if (fds_ >= 0) close(fds_);
    }
    ProcessLook(const ProcessLook&) = delete;
    ProcessLook& operator=(const ProcessLook&) = delete;

    Look Run(bool sized) {
        char path[kProcPath];
        std::snprintf(path, sizeof path, "%s/fd", pid_);
        struct stat directory {};
        if (sized && fstatat(proc_, path, &directory, 0) != 0)
            return Denied(errno) ? Look::Unchecked : Look::Nothing;
        if (sized && directory.st_size == 0) return Look::Nothing;
        fds_ = openat(proc_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds_ < 0)
            return Denied(errno) && (sized || !HoldsNoDescriptors(proc_, pid_)) ? Look::Unchecked
                                                                                : Look::Nothing;
        ReadDescriptors(sized ? static_cast<long>(directory.st_size) : -1);
        if (holdsLine_ && !holdsFarEnd_) return Look::Holds;
        return denied_ ? Look::Unchecked : Look::Nothing;
    }

private:
    // Lists the descriptors and judges each.  Where the kernel gave their
    // `count` (-1 where not), the listing ends with the last of them,
    // without the read that would find the end.
    void ReadDescriptors(long count) {
        alignas(dirent64) char entries[kEntryBuffer];
        long seen = 0;
        while (count < 0 || seen < count) {
            ssize_t got = getdents64(fds_, entries, sizeof entries);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                if (entry->d_name[0] == '.') continue;
                ++seen;
                Judge(entry->d_name);
                if (denied_ || (holdsLine_ && (holdsFarEnd_ || !line_.identity.pseudoTerminal))) return;
            }
        }
    }

    // A process whose descriptors can be listed but not followed (one that
    // a security module or its own user namespace shields) is not looked
    // into any further.
    void Judge(const char* fd) {
        struct stat info {};
        if (!StatDescriptor(fds_, fd, &info)) {
            denied_ = Denied(errno);
            return;
        }
        if (!S_ISCHR(info.st_mode)) return;
        if (IsLine(info, line_.identity))
            holdsLine_ = true;
        else if (line_.identity.pseudoTerminal && info.st_rdev == kPtyMaster && !holdsFarEnd_)
            holdsFarEnd_ = IsFarEnd(fd, info);
    }

    bool IsFarEnd(const char* fd, const struct stat& master) {
        if (fdinfo_ < 0) {
            char path[kProcPath];
            std::snprintf(path, sizeof path, "%s/fdinfo", pid_);
            fdinfo_ = openat(proc_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (TtyIndex(fdinfo_, fd) != line_.index) return false;
        return master.st_dev == line_.identity.filesystem ||
               MasterOfInstance(proc_, pid_, fds_, fd, line_.identity.filesystem);
    }

    int proc_;
    const char* pid_;
    const Line& line_;
    int fds_ = -1;
    int fdinfo_ = -1;
    bool holdsLine_ = false;
    bool holdsFarEnd_ = false;
    bool denied_ = false;
};

// /proc lists only this user's processes when it is mounted with
// hidepid=invisible; pid 1 always exists and is then missing from it,
// unless it is this user's own.
bool HidesOtherUsers(int proc) {
    if (getpid() == 1) return false;
    struct stat info {};
    return fstatat(proc, "1", &info, 0) != 0 && errno == ENOENT && (kill(1, 0) == 0 || errno == EPERM);
}

// The clock is read once for this many processes.
constexpr int kProcessesPerClockRead = 32;

// The walk proper, over an open /proc.
void Walk(int proc, const Line& line, Clock::time_point deadline, HolderSearch* search) {
    const bool sized = SizeCountsDescriptors(proc);
    const pid_t self = getpid();
    int looked = 0;
    alignas(dirent64) char entries[kEntryBuffer];
    for (;;) {
        ssize_t got = getdents64(proc, entries, sizeof entries);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) || !ParsePid(entry->d_name, &pid) ||
                pid == self)
                continue;
            if (++looked % kProcessesPerClockRead == 0 && Clock::now() >= deadline) {
                search->outOfTime = true;
                return;
            }
            Look look = ProcessLook(proc, entry->d_name, line).Run(sized);
            if (look == Look::Unchecked && search->unchecked++ == 0) search->firstUnchecked = HolderOf(pid);
            if (look == Look::Holds) {
                search->found = true;
                search->holder = HolderOf(pid);
                return;
            }
        }
    }
}

}  // namespace

Holder HolderOf(pid_t pid) {
    Holder holder;
    holder.pid = pid;
    CommandNameOf(pid, holder.name);
    return holder;
}

HolderSearch FindLineHolder(const DeviceIdentity& line, Clock::time_point deadline) {
    HolderSearch search;
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        search.noProc = true;
        return search;
    }
    search.hidden = HidesOtherUsers(proc);
    Walk(proc, Line{line, static_cast<long>(minor(line.rdev))}, deadline, &search);
    close(proc);
    return search;
}

// Far more than the lock list of any machine this library serves.
constexpr std::size_t kLockListLimit = 1 << 20;

// Lines of /proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:05:85 0 EOF";
// a lock someone waits for has "->" after the number.  An open-file lock
// (OFDLCK) belongs to no process and shows pid -1.
bool FindLockHolder(dev_t filesystem, ino_t inode, Holder* holder) {
    std::string text = ReadSmallFile("/proc/locks", kLockListLimit);
    const pid_t self = getpid();
    std::istringstream lines = ParseStream(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("->") != std::string::npos) continue;
        std::istringstream fields = ParseStream(line);
        std::string number, type, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> type >> mode >> access >> pid >> where)) continue;
        unsigned majorNumber = 0, minorNumber = 0;
        unsigned long node = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &majorNumber, &minorNumber, &node) != 3) continue;
        if (makedev(majorNumber, minorNumber) != filesystem || node != inode || pid == self) continue;
        *holder = pid > 0 ? HolderOf(static_cast<pid_t>(pid)) : Holder{};
        return true;
    }
    return false;
}

bool ExclusiveFlagStale(pid_t staleLockOwner, const HolderSearch& search) {
    if (search.found) return false;
    if (staleLockOwner != 0) return true;
    return search.unchecked == 0 && !search.hidden && !search.noProc && !search.outOfTime;
}

// Without root, what could not be seen is other users' processes, and
// root sees them; as root, only processes that a security module or a
// namespace shields even from root, and only a lock keeps those out.
std::string UncheckedHolders(const HolderSearch& search) {
    if (search.noProc)
        return "holders not checked: there is no /proc to look into; have the other program lock the line: "
               "flock or a UUCP lock file";
    if (search.unchecked == 0 && !search.hidden) return {};
    const bool root = geteuid() == 0;
    std::string text = root ? "holders not checked: " : "holders of other users not checked: ";
    if (search.unchecked > 0) {
        text += std::to_string(search.unchecked) + (search.unchecked == 1 ? " process" : " processes") +
                (root ? " whose descriptors are shielded even from root"
                      : " whose descriptors this user may not read");
        text += " (the first: pid " + std::to_string(search.firstUnchecked.pid);
        if (search.firstUnchecked.name[0] != '\0') text += std::string(", ") + search.firstUnchecked.name;
        text += ")";
    }
    if (search.unchecked > 0 && search.hidden) text += ", and ";
    if (search.hidden) text += "the processes that /proc hides with hidepid";
    text += root ? "; have" : "; run as root to check them, or have";
    return text + " the other program lock the line: flock or a UUCP lock file";
}

}  // namespace tolv
