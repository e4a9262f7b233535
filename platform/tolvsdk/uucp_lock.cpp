// uucp_lock.cpp - the lock files that terminal programs (minicom, cu,
// picocom) leave for a serial line they use.
//
// The file is LCK..NAME in the lock directory (/var/lock, or the
// directory TOLV_LOCK_DIR names), NAME the device's name under /dev with
// '/' written as '_' (ttyUSB0, pts_3).  It holds the owner's pid as ten
// ASCII digits and a newline.  A file whose pid is alive keeps the
// library out, whoever wrote it: a pid is alive when kill(pid, 0) finds
// it, also one of another user (EPERM).  A file is stale, and taken over,
// when its pid is gone, or when it names no pid (empty, unreadable,
// garbage) and is older than kPidlessLockAge: a young file without a pid
// is one that its owner is still writing.
//
// The library writes its own file before it opens the device, created
// with O_EXCL and written in one write, and removes it from the port's one
// clean-up path (serial_device.cpp), after the device is closed, only
// while it still holds our pid: a forked child that inherited the port
// never removes its parent's file.  A port still open when the process
// exits has its file removed by the handle table's exit handler
// (handles.cpp).  When the directory is missing or not
// writable the line is used without a lock file, as those programs do.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "uucp_lock.h"

#include "line_holders.h"
#include "reasons.h"

namespace tolv {
namespace {

const char kDefaultLockDir[] = "/var/lock";

// A file without a pid younger than this is still being written.
constexpr std::time_t kPidlessLockAge = 5;  // seconds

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

// The pid in a lock file; 0 when it holds none or cannot be read.  Old
// binary lock files (a raw int) are read as the int they hold.
pid_t LockOwner(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    char text[32] = {};
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got == static_cast<ssize_t>(sizeof(int)) && (text[0] < ' ' || text[3] < ' ')) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary > 0 ? binary : 0;
    }
    if (got <= 0) return 0;
    long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

bool Alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

bool Stale(pid_t owner, const struct stat& file) {
    if (owner != 0) return !Alive(owner);
    return std::time(nullptr) - file.st_mtime > kPidlessLockAge;
}

// A live lock file: its owner, or a holder without a pid for a young file
// that names none (EEXIST marks it, for the reason).
Status BusyBy(pid_t owner) {
    if (owner > 0) return Status::Busy(HolderOf(owner));
    Status status = Status::Busy(Holder{});
    status.error = EEXIST;
    return status;
}

// Creates `path` with our pid in it: open with O_EXCL (EEXIST when
// another lock file is there), one write, close.  A reader that comes
// between the create and the write finds a young file without a pid,
// which is not stale.
int CreateOwnLock(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    char text[16];
    int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    // Readable by every user's terminal program, whatever the umask.
    bool written = fchmod(fd, 0644) == 0 && write(fd, text, static_cast<std::size_t>(length)) == length;
    int error = written ? 0 : errno;
    close(fd);
    if (!written) unlink(path.c_str());
    return error;
}

}  // namespace

Status TakeUucpLock(const std::string& device, UucpLock* out) {
    *out = UucpLock{LockDirectory() + "/" + LockName(device)};
    const std::string& path = out->path;
    struct stat file {};
    if (lstat(path.c_str(), &file) == 0) {
        pid_t owner = LockOwner(path);
        if (!Stale(owner, file)) return BusyBy(owner);
        // A stale file that cannot be removed (another user's, in a sticky
        // directory) still keeps the line: its owner may come back.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return BusyBy(owner);
    }
    int error = CreateOwnLock(path);
    if (error == EEXIST) return BusyBy(LockOwner(path));  // written by another program since the look
    if (error != 0) return Status::Ok();                  // no writable lock directory: no lock file
    out->held = true;
    return Status::Ok();
}

void ReleaseUucpLock(UucpLock& lock) {
    if (lock.held && LockOwner(lock.path) == getpid()) unlink(lock.path.c_str());
    lock = UucpLock{};
}

}  // namespace tolv
