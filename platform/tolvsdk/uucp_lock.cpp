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
// without a pid, which is not stale.  When the directory is missing or not
// writable the line is used without a lock file, as those programs do.
//
// The look for a lock file is made before the device is opened
// (CheckUucpLock).  Creating the file is a directory operation of tens of
// microseconds on a disk's filesystem, as long as the rest of the open
// together, so ours is created beside the first exchange, as part of the
// line claim (line_claim.cpp), which hands out no value before it is in
// place.  It is removed by the close itself: handed to a worker, it could
// outlive the port for as long as that thread waits for a processor on a
// busy machine, and keep out a program that finds it.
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
#include <map>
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

// The lock files of this process by path: held (a port has it) or gone.
// The exit handler removes the held ones.  Entries stay once made (one per
// device the process locked), so a command allocates nothing here that
// another thread frees (the worker writes the file, the close removes it).
enum class LockState { Held, Gone };

struct HeldLocks {
    std::mutex lock;
    std::map<std::string, LockState> files;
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
    for (auto& [path, state] : held.files) {
        if (state != LockState::Gone && LockOwner(path) == getpid()) unlink(path.c_str());
        state = LockState::Gone;
    }
}

void Remember(const std::string& path) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(RemoveHeldLocksAtExit); });
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);
    held.files[path] = LockState::Held;
}

void Forget(const std::string& path) {
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);
    auto found = held.files.find(path);
    if (found != held.files.end()) found->second = LockState::Gone;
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

Status CheckUucpLock(const std::string& device, UucpLock* out) {
    const std::string path = LockDirectory() + "/" + LockName(device);
    *out = UucpLock{path};
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return Status::Ok();
    pid_t owner = LockOwner(path);
    if (!Stale(path, owner)) return Status::Busy(owner > 0 ? HolderOf(owner) : Holder{});
    unlink(path.c_str());
    return Status::Ok();
}

Status CreateUucpLock(UucpLock& lock) {
    if (lock.path.empty()) return Status::Ok();
    int error = CreateOwnLock(lock.path);
    if (error == EEXIST) {
        // Written by another program since CheckUucpLock looked.
        pid_t owner = LockOwner(lock.path);
        lock.path.clear();
        return Status::Busy(owner > 0 ? HolderOf(owner) : Holder{});
    }
    if (error != 0) {
        lock.path.clear();  // no writable lock directory: no lock file
        return Status::Ok();
    }
    Remember(lock.path);
    lock.held = true;
    return Status::Ok();
}

// Nobody else replaces a lock file whose owner is alive, so ours is still
// ours.
void ReleaseUucpLock(UucpLock& lock) {
    if (!lock.held) return;
    unlink(lock.path.c_str());
    Forget(lock.path);
    lock = UucpLock{};
}

}  // namespace tolv
