// careful_claim.cpp - lock file, flock, exclusive mode and the /proc walk.
#include "careful_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench {
namespace {

// A lock file without a pid younger than this is being written by its
// owner; an older one was left by a program that died before writing.
constexpr time_t kYoungLockSeconds = 5;

const dev_t kPtyMaster = makedev(5, 2);  // /dev/ptmx and /dev/pts/ptmx
// The majors of the pseudo-terminals' slave sides (Unix 98).
constexpr unsigned kFirstPtsMajor = 136, kLastPtsMajor = 143;

std::string LockDirectory() {
    const char* configured = std::getenv("TOLV_LOCK_DIR");
    return configured != nullptr && configured[0] == '/' ? configured : "/var/lock";
}

std::string LockPath(const std::string& device) {
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char& c : name)
        if (c == '/') c = '_';
    return LockDirectory() + "/LCK.." + name;
}

// A pid: digits, with blanks before them and a newline after them in a
// lock file; nothing else.
bool IsPid(const char* text, long* pid) {
    char* end = nullptr;
    *pid = std::strtol(text, &end, 10);
    return end != text && *pid > 0 && (*end == '\0' || std::strcmp(end, "\n") == 0);
}

// Whether the lock file at `path` still keeps others out: its pid lives,
// or it has none yet and is young.
bool LockIsLive(const char* path, long* owner) {
    *owner = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;  // there, but unreadable: not ours to take
    char text[32] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    struct stat info {};
    const bool stated = fstat(fd, &info) == 0;
    close(fd);
    if (got > 0 && IsPid(text, owner)) return kill(static_cast<pid_t>(*owner), 0) == 0 || errno == EPERM;
    return stated && std::time(nullptr) - info.st_mtime < kYoungLockSeconds;
}

// The number of a pseudo-terminal's slave device; -1 for other devices.
long PtyIndex(dev_t device) {
    const unsigned major = ::major(device);
    if (major < kFirstPtsMajor || major > kLastPtsMajor) return -1;
    return static_cast<long>((major - kFirstPtsMajor) * 256 + ::minor(device));
}

// The pseudo-terminal number in the fdinfo of a pty master (its
// "tty-index:" line); -1 when there is none.  The careful master is its
// own code, the straightforward stdio way, so that it shares nothing with
// the library it is set against.
long TtyIndex(const char* fdinfoPath) {
    FILE* info = std::fopen(fdinfoPath, "re");
    if (info == nullptr) return -1;
    long index = -1;
    char line[128];
    while (index < 0 && std::fgets(line, sizeof line, info) != nullptr)
        if (std::sscanf(line, "tty-index: %ld", &index) != 1) index = -1;
    std::fclose(info);
    return index;
}

// What process `pid` holds of the line `node`.
struct Holding {
    bool line = false, farEnd = false;
};

Holding LookAt(const char* pid, const struct stat& node, long ptyIndex) {
    Holding holding;
    char path[600];  // two names of up to 255 bytes
    std::snprintf(path, sizeof path, "/proc/%s/fd", pid);
    DIR* fds = opendir(path);
    if (fds == nullptr) return holding;  // gone, or not ours to read
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        struct stat named {};
        if (fstatat(dirfd(fds), entry->d_name, &named, 0) != 0 || !S_ISCHR(named.st_mode)) continue;
        if (named.st_dev == node.st_dev && named.st_rdev == node.st_rdev) {
            holding.line = true;
        } else if (ptyIndex >= 0 && named.st_rdev == kPtyMaster) {
            std::snprintf(path, sizeof path, "/proc/%s/fdinfo/%s", pid, entry->d_name);
            if (TtyIndex(path) == ptyIndex) holding.farEnd = true;
        }
    }
    closedir(fds);
    return holding;
}

// The first other process that holds the line open `fd`; 0 when none.
long OtherHolder(int fd) {
    struct stat node {};
    if (fstat(fd, &node) != 0) return 0;
    const long ptyIndex = PtyIndex(node.st_rdev);
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    const long self = getpid();
    long holder = 0;
    while (const dirent* entry = readdir(proc)) {
        long pid = 0;
        if (!IsPid(entry->d_name, &pid) || pid == self) continue;
        const Holding holding = LookAt(entry->d_name, node, ptyIndex);
        if (holding.line && !holding.farEnd) {
            holder = pid;
            break;
        }
    }
    closedir(proc);
    return holder;
}

}  // namespace

bool CarefulClaim::TakeLockFile(const std::string& device, std::string* why) {
    const std::string path = LockPath(device);
    // Twice at most: a stale file is removed and the creation tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
            const bool written = write(fd, text, static_cast<size_t>(length)) == length;
            close(fd);
            if (!written) {
                unlink(path.c_str());
                *why = "lock file " + path + " not written";
                return false;
            }
            lockFile_ = path;
            return true;
        }
        if (errno == ENOENT || errno == EACCES || errno == EROFS) return true;  // no lock directory to use
        if (errno != EEXIST) break;
        long owner = 0;
        if (LockIsLive(path.c_str(), &owner)) {
            *why = "lock file " + path + " held by pid " + std::to_string(owner);
            return false;
        }
        unlink(path.c_str());
    }
    *why = "lock file " + path + " not created: " + std::strerror(errno);
    return false;
}

bool CarefulClaim::TakeDevice(int fd, std::string* why) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *why = "flock: the line is locked";
        return false;
    }
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        *why = "the line is in exclusive use";
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        *why = std::string("TIOCEXCL: ") + std::strerror(errno);
        return false;
    }
    exclusiveFd_ = fd;
    if (const long holder = OtherHolder(fd)) {
        *why = "the line is open in pid " + std::to_string(holder);
        return false;
    }
    return true;
}

void CarefulClaim::GiveBackDevice() {
    if (exclusiveFd_ < 0) return;
    ioctl(exclusiveFd_, TIOCNXCL);
    exclusiveFd_ = -1;
}

void CarefulClaim::Release() {
    if (lockFile_.empty()) return;
    unlink(lockFile_.c_str());
    lockFile_.clear();
}

int ProcessCount() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    int count = 0;
    long pid = 0;
    while (const dirent* entry = readdir(proc))
        if (IsPid(entry->d_name, &pid)) ++count;
    closedir(proc);
    return count;
}

}  // namespace bench
