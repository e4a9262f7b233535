// uucp_lock.cpp - the lock files that terminal programs (minicom, cu,
// picocom) leave for a serial line they use.
//
// The file is LCK..NAME in the lock directory (/var/lock, or the
// directory TOLV_LOCK_DIR names), NAME the device's name under /dev with
// '/' written as '_' (ttyUSB0, pts_3).  Programs write the owner's pid as
// ten ASCII digits and a newline (HDB), as fewer digits with or without a
// newline, with leading blanks, or as a raw 4-byte int; every form is read
// (PidsInLockFile), and a pid above the kernel's pid_max is no pid; four
// bytes that read both as a short text and as an int name two pids.  A
// file whose pid is alive keeps the library out, whoever wrote it: a pid
// is alive when kill(pid, 0) finds it, also one of another user (EPERM).
// A file is stale, and taken over, when its pid is gone, or when it names
// no pid (empty, unreadable, garbage) and is older than kPidlessLockAge:
// a young file without a pid is one that its owner is still writing.
//
// Ours is written whole under a temporary name in the lock directory
// before it is put in place, so that no reader ever finds it half
// written:
//   - no file there: link() puts it in place, and fails if another
//     program's file came first;
//   - a stale file there: the two are exchanged in one step
//     (renameat2 RENAME_EXCHANGE), and the file that comes out must be
//     the one judged stale (same inode, same modification time).  When it
//     is not (another opener took the stale file over first and its fresh
//     file came out), the two are exchanged back and the newcomer is
//     judged again.  The name never stands empty and a file is removed
//     only once it has been judged, so two openers that take over the
//     same stale file at once never remove each other's fresh one.  On a
//     file system without the exchange, the stale file's identity is
//     checked again just before ours is renamed over it.
// A stale file that cannot be replaced (another user's, in a sticky
// directory) still keeps the line: its owner may come back.
//
// The file is removed by its owner's destructor (the port's clean-up,
// serial_device.cpp), after the device is closed, only while it still
// holds our pid: a forked child that inherited the port never removes
// its parent's file.  A port still open when the process exits has its
// file removed by the handle table's exit handler (handles.cpp).  When
// the directory is missing or not writable the line is used without a
// lock file, as those programs do.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "uucp_lock.h"

#include "line_holders.h"
#include "reasons.h"
#include "small_file.h"

namespace tolv {
namespace {

const char kDefaultLockDir[] = "/var/lock";

// A file without a pid younger than this is still being written.
constexpr std::time_t kPidlessLockAge = 5;  // seconds

// The kernel's bound on pid_max (PID_MAX_LIMIT), for a kernel that does
// not say its own.
constexpr pid_t kPidMaxLimit = 4 * 1024 * 1024;

// How often a newcomer is judged again before the line counts as busy.
constexpr int kTakeoverAttempts = 8;

std::string LockDirectory() {
    const char* configured = std::getenv("TOLV_LOCK_DIR");
    return configured != nullptr && configured[0] == '/' ? configured : kDefaultLockDir;
}

std::string LockName(const std::string& device) {
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

pid_t PidMax() {
    char text[32];
    if (ReadSmallFileAt(AT_FDCWD, "/proc/sys/kernel/pid_max", text, sizeof text) <= 0) return kPidMaxLimit;
    long value = std::strtol(text, nullptr, 10);
    return value > 0 && value <= kPidMaxLimit ? static_cast<pid_t>(value) : kPidMaxLimit;
}

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

bool Trailing(char c) {
    return Blank(c) || c == '\n' || c == '\r' || c == '\0';
}

// A lock file as it was judged: its identity, its age and its pid.
struct Judged {
    bool exists = false;
    ino_t inode = 0;
    timespec modified{};
    pid_t owner = 0;
    bool stale = false;
};

bool Alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

bool SameFile(const Judged& judged, const struct stat& info) {
    return info.st_ino == judged.inode && info.st_mtim.tv_sec == judged.modified.tv_sec &&
           info.st_mtim.tv_nsec == judged.modified.tv_nsec;
}

// Looks at the file at `path` as it is now.  A link or a file that cannot
// be read is judged by its age alone, as a file without a pid.
Judged Judge(const std::string& path) {
    Judged judged;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return judged;
    judged.exists = true;
    judged.inode = info.st_ino;
    judged.modified = info.st_mtim;
    char text[64];
    ssize_t got = S_ISREG(info.st_mode) ? ReadSmallFileAt(AT_FDCWD, path.c_str(), text, sizeof text) : -1;
    const LockFilePids pids =
        got > 0 ? PidsInLockFile(text, static_cast<std::size_t>(got), PidMax()) : LockFilePids{};
    if (pids.count == 0) {
        judged.stale = std::time(nullptr) - info.st_mtime > kPidlessLockAge;
        return judged;
    }
    // Live while any process it may name lives; named by the first that does.
    judged.owner = pids.pid[0];
    judged.stale = true;
    for (int i = 0; i < pids.count && judged.stale; ++i) {
        if (Alive(pids.pid[i])) {
            judged.owner = pids.pid[i];
            judged.stale = false;
        }
    }
    return judged;
}

// A live lock file: its owner, or a holder without a pid for a young file
// that names none (EEXIST marks it, for the reason).
Status BusyBy(pid_t owner) {
    if (owner > 0) return Status::Busy(HolderOf(owner));
    Status status = Status::Busy(Holder{});
    status.error = EEXIST;
    return status;
}

// Our lock file, written whole under a temporary name in the lock
// directory; whatever is left under that name is removed with it.
class FreshLock {
public:
    explicit FreshLock(const std::string& directory) : path_(directory + "/.tolvsdk-LCK.XXXXXX") {
        int fd = mkostemp(path_.data(), O_CLOEXEC);
        if (fd < 0) {
            path_.clear();
            return;
        }
        char text[16];
        int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
        // Readable by every user's terminal program, whatever the umask.
        bool written = fchmod(fd, 0644) == 0 && write(fd, text, static_cast<std::size_t>(length)) == length;
        close(fd);
        if (!written) Remove();
    }
    ~FreshLock() { Remove(); }
    FreshLock(const FreshLock&) = delete;
    FreshLock& operator=(const FreshLock&) = delete;

    bool Written() const { return !path_.empty(); }
    const char* Path() const { return path_.c_str(); }

private:
    void Remove() {
        if (!path_.empty()) unlink(path_.c_str());
        path_.clear();
    }
    std::string path_;
};

enum class Takeover { Done, Changed, Refused };

// Puts `fresh` in the place of the stale file `judged` at `path`, only
// while it is still that file.
Takeover Replace(const FreshLock& fresh, const std::string& path, const Judged& judged) {
    if (renameat2(AT_FDCWD, fresh.Path(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat out {};
        if (lstat(fresh.Path(), &out) == 0 && SameFile(judged, out)) return Takeover::Done;
        // Not the file judged: put the newcomer back in its place.
        if (renameat2(AT_FDCWD, fresh.Path(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
            renameat2(AT_FDCWD, fresh.Path(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        return Takeover::Changed;
    }
    if (errno == ENOENT) return Takeover::Changed;  // removed since it was judged
    if (errno != EINVAL && errno != ENOSYS) return Takeover::Refused;
    // No exchange on this file system: the identity is checked again
    // just before the rename, which leaves the smallest window there is.
    struct stat now {};
    if (lstat(path.c_str(), &now) != 0 || !SameFile(judged, now)) return Takeover::Changed;
    return rename(fresh.Path(), path.c_str()) == 0 ? Takeover::Done : Takeover::Refused;
}

}  // namespace

UucpLock::~UucpLock() {
    ReleaseUucpLock(*this);
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path(std::move(other.path)),
      held(std::exchange(other.held, false)),
      staleOwner(std::exchange(other.staleOwner, 0)) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        ReleaseUucpLock(*this);
        path = std::move(other.path);
        held = std::exchange(other.held, false);
        staleOwner = std::exchange(other.staleOwner, 0);
    }
    return *this;
}

LockFilePids PidsInLockFile(const char* text, std::size_t length, pid_t pidMax) {
    LockFilePids pids;
    auto take = [&](unsigned long long value) {
        if (value > 0 && value <= static_cast<unsigned long long>(pidMax) &&
            (pids.count == 0 || pids.pid[0] != static_cast<pid_t>(value)))
            pids.pid[pids.count++] = static_cast<pid_t>(value);
    };
    std::size_t at = 0;
    while (at < length && Blank(text[at])) ++at;
    const std::size_t digits = at;
    unsigned long long value = 0;
    while (at < length && text[at] >= '0' && text[at] <= '9' && at - digits < 10)
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    bool asText = at > digits;
    for (std::size_t rest = at; asText && rest < length; ++rest) asText = Trailing(text[rest]);
    if (asText) take(value);
    if (length == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        if (binary > 0) take(static_cast<unsigned long long>(binary));
    }
    return pids;
}

Status TakeUucpLock(const std::string& device, UucpLock* out) {
    const std::string directory = LockDirectory();
    UucpLock lock;
    lock.path = directory + "/" + LockName(device);
    FreshLock fresh(directory);
    if (!fresh.Written()) {
        *out = std::move(lock);
        return Status::Ok();  // no writable lock directory: no lock file
    }
    Judged judged;
    for (int attempt = 0; attempt < kTakeoverAttempts; ++attempt) {
        if (link(fresh.Path(), lock.path.c_str()) == 0) {
            lock.held = true;
            break;
        }
        if (errno != EEXIST) break;  // no hard links here: no lock file
        judged = Judge(lock.path);
        if (!judged.exists) continue;  // removed since: try again
        if (!judged.stale) return BusyBy(judged.owner);
        Takeover takeover = Replace(fresh, lock.path, judged);
        if (takeover == Takeover::Refused) return BusyBy(judged.owner);
        if (takeover == Takeover::Done) {
            lock.held = true;
            lock.staleOwner = judged.owner;
            break;
        }
    }
    if (!lock.held && judged.exists) return BusyBy(judged.owner);
    *out = std::move(lock);
    return Status::Ok();
}

void ReleaseUucpLock(UucpLock& lock) {
    if (lock.held) {
        char text[64];
        ssize_t got = ReadSmallFileAt(AT_FDCWD, lock.path.c_str(), text, sizeof text);
        const LockFilePids pids =
            got > 0 ? PidsInLockFile(text, static_cast<std::size_t>(got), PidMax()) : LockFilePids{};
        if (pids.count > 0 && pids.pid[0] == getpid()) unlink(lock.path.c_str());
    }
    lock.held = false;
    lock.staleOwner = 0;
    lock.path.clear();
}

}  // namespace tolv
