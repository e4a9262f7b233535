// uucp_lock.cpp - the lock files that terminal programs (minicom, cu,
// picocom) leave for a serial line they use.
//
// The file is LCK..NAME in the lock directory (/var/lock, or the
// directory TOLV_LOCK_DIR names), NAME the device's name under /dev with
// '/' written as '_' (ttyUSB0, pts_3).  It holds the owner's pid as ten
// ASCII digits and a newline.  A file whose pid is alive keeps the
// library out; one whose pid is gone is stale and removed.  The library
// writes its own file the same way, created with O_EXCL and written in one
// write; a reader that finds it still empty takes it for a young file
// without a pid, which is not stale.  When
// the directory is missing or not writable the line is used without a
// lock file, as those programs do.
//
// The files this process holds are removed at close and, for a handle
// still open when the process exits, by an exit handler.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

const char kDefaultLockDir[] = "/var/lock";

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

constexpr pid_t kUnreadable = -1;

// The pid in a lock file; 0 when the file holds none, kUnreadable when it
// cannot be read.  Old binary lock files (a raw int) are read as the int
// they hold.
pid_t LockOwner(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return kUnreadable;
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

// A lock file without a pid may be one that its owner is still writing;
// only an old one is stale.
constexpr std::time_t kPidlessLockAge = 10;  // seconds

bool Stale(const std::string& path, pid_t owner) {
    if (owner == kUnreadable) return false;  // someone's, and not ours to judge
    if (owner != 0) return !Alive(owner);
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && std::time(nullptr) - info.st_mtime > kPidlessLockAge;
}

// The lock files this process holds, for the exit handler.
struct HeldLocks {
    std::mutex lock;
    std::set<std::string> paths;
};

HeldLocks& Held() {
    static HeldLocks* held = new HeldLocks;
    return *held;
}

// A child forked after the open inherits the list but not the lock: only
// files with this process's own pid are removed.
// A child forked while another thread held the list's lock finds it held
// for ever; it leaves the files alone rather than wait.
void RemoveHeldLocksAtExit() {
    HeldLocks& held = Held();
    std::unique_lock<std::mutex> guard(held.lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    for (const std::string& path : held.paths)
        if (LockOwner(path) == getpid()) unlink(path.c_str());
    held.paths.clear();
}

void Remember(const std::string& path) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(RemoveHeldLocksAtExit); });
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);
    held.paths.insert(path);
}

void Forget(const std::string& path) {
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);
    held.paths.erase(path);
}

// Creates `path` with our pid in it: open with O_EXCL (EEXIST when
// another lock file is there), one write, close.  A reader that comes
// between the create and the write finds a file without a pid, which is
// never stale while it is young (Stale), so it is not taken away.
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
    const std::string directory = LockDirectory();
    const std::string path = directory + "/" + LockName(device);
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0) {
            pid_t owner = LockOwner(path);
            if (!Stale(path, owner)) return Status::Busy(owner > 0 ? HolderOf(owner) : Holder{});
            unlink(path.c_str());
        }
        int error = CreateOwnLock(path);
        if (error == 0) {
            Remember(path);
            out->path = path;
            return Status::Ok();
        }
        if (error != EEXIST) return Status::Ok();  // no writable lock directory: no lock file
    }
    return Status::Busy(Holder{});
}

// Nobody else replaces a lock file whose owner is alive, so ours is still
// ours.
void ReleaseUucpLock(UucpLock& lock) {
    if (lock.path.empty()) return;
    unlink(lock.path.c_str());
    Forget(lock.path);
    lock.path.clear();
}

}  // namespace tolv
