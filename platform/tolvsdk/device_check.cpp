// device_check.cpp - is the file behind a port name a serial line?  Found
// out from stat and the kernel's tables alone, before anything is opened:
// opening a device can have effects of its own (a watchdog arms, a modem
// line drops, the operator's terminal receives bytes).
//
// A serial line is a character device (the path followed through links)
// whose driver is of the tty class and of the serial or pseudo-terminal
// slave kind:
//   /sys/dev/char/MAJOR:MINOR/subsystem   is "tty" for every terminal the
//                                         kernel registered in sysfs;
//                                         pseudo-terminal slaves have no
//                                         entry there
//   /proc/tty/drivers                     names each driver's kind for its
//                                         major and minor range: serial,
//                                         pty:slave, console, system ...
// Among those, still refused: the kernel's active consoles
// (/sys/class/tty/console/active, such as ttyS0 on many virtual machines)
// and the process's own controlling terminal (/proc/self/stat).  /dev/tty,
// /dev/console, /dev/ptmx and the virtual consoles are drivers of the
// system and console kinds and never pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

const dev_t kDevTty = makedev(5, 0);
const dev_t kDevConsole = makedev(5, 1);

Reason ReasonForStatError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return Reason::PermissionDenied;
        default:
            return Reason::NoSuchDevice;
    }
}

// A small text file of the kernel's, read whole; "" when it cannot be.
// The files read here are far below one page, which the kernel hands
// over in one read.
std::string ReadSmallFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    char text[4096];
    ssize_t got = read(fd, text, sizeof text);
    close(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The last component of a sysfs link of /sys/dev/char/MAJOR:MINOR
// (`what` "/subsystem" for its class, "" for the device itself, whose name
// is the kernel's: ttyS0, ttyUSB0); "" when the kernel lists no such
// device there.
std::string SysfsName(dev_t rdev, const char* what) {
    char path[80];
    std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u%s", major(rdev), minor(rdev), what);
    char target[PATH_MAX];
    ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) return {};
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash != nullptr ? slash + 1 : target;
}

// One line of /proc/tty/drivers: name  node  major  minor-range  kind.
struct DriverRow {
    unsigned majorNumber = 0;
    unsigned first = 0, last = 0;
    std::string kind;  // serial, pty:slave, console, system:/dev/tty ...
};

std::vector<DriverRow> ReadDrivers() {
    std::vector<DriverRow> rows;
    std::istringstream drivers(ReadSmallFile("/proc/tty/drivers"));
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields(line);
        std::string name, node, range;
        DriverRow row;
        if (!(fields >> name >> node >> row.majorNumber >> range >> row.kind)) continue;
        int parsed = std::sscanf(range.c_str(), "%u-%u", &row.first, &row.last);
        if (parsed < 1) continue;
        if (parsed == 1) row.last = row.first;
        rows.push_back(row);
    }
    return rows;
}

// The drivers table is read once per process and again when a device's
// major number is not in it (a driver registered since, as when a USB
// adapter of a new kind is plugged in).
std::string TtyDriverKind(dev_t rdev) {
    static std::mutex lock;
    static auto* cached = new std::vector<DriverRow>;
    std::lock_guard<std::mutex> guard(lock);
    for (int pass = 0; pass < 2; ++pass) {
        bool majorKnown = false;
        for (const DriverRow& row : *cached) {
            if (row.majorNumber != major(rdev)) continue;
            majorKnown = true;
            if (minor(rdev) >= row.first && minor(rdev) <= row.last) return row.kind;
        }
        if (majorKnown && pass == 0) break;
        if (pass == 0) *cached = ReadDrivers();
    }
    return {};
}

// The kernel's active consoles by their names, against the device's own
// name in sysfs.  A pseudo-terminal has none and is never a console.
bool IsActiveConsole(dev_t rdev) {
    std::string name = SysfsName(rdev, "");
    if (name.empty()) return false;
    std::istringstream active(ReadSmallFile("/sys/class/tty/console/active"));
    std::string console;
    while (active >> console)
        if (console == name) return true;
    return false;
}

// Field 7 of /proc/self/stat, tty_nr: the controlling terminal's device
// number in the kernel's own encoding (minor in bits 0-7 and 20-31, major
// in bits 8-19); 0 when there is none.  The command name in field 2 may
// hold blanks and parentheses, so the fields are counted from its last ')'.
dev_t ReadControllingTerminal() {
    std::string stat = ReadSmallFile("/proc/self/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    unsigned long ttyNr = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d %lu", &state, &parent, &group, &session,
                    &ttyNr) != 5 ||
        ttyNr == 0)
        return 0;
    unsigned majorNumber = (ttyNr >> 8) & 0xfff;
    unsigned minorNumber = (ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00);
    return makedev(majorNumber, minorNumber);
}

// The controlling terminal is the session's: it is read once for each
// session the process is in (a child that calls setsid reads it afresh).
// Reading /proc/self/stat costs 20 to 60 us, more than the rest of the
// checks.  A session leader that gains a terminal later is caught when the
// device is open, before anything is changed (serial_device.cpp).
dev_t ControllingTerminal() {
    static auto* lock = new std::mutex;
    static pid_t knownSession = -1;
    static dev_t known = 0;
    const pid_t session = getsid(0);
    std::lock_guard<std::mutex> guard(*lock);
    if (session <= 0 || session != knownSession) {
        known = ReadControllingTerminal();
        knownSession = session;
    }
    return known;
}

Status CheckDriver(dev_t rdev, bool* pseudoTerminal) {
    std::string subsystem = SysfsName(rdev, "/subsystem");
    std::string kind = TtyDriverKind(rdev);
    *pseudoTerminal = kind == "pty:slave";
    // Where /sys is not mounted (some containers) the drivers table alone
    // has to tell a serial line.
    const bool noSysfs = subsystem.empty() && access("/sys/dev/char", F_OK) != 0;
    const bool ttyClass = subsystem == "tty" || *pseudoTerminal || (noSysfs && kind == "serial");
    if (!ttyClass) return Status::Fail(Reason::NotASerialDevice);
    if (rdev == kDevTty) return Status::Fail(Reason::OwnTerminal);
    if (rdev == kDevConsole || kind == "console" || kind.rfind("system:console", 0) == 0)
        return Status::Fail(Reason::SystemConsole);
    // Without a drivers table (no /proc/tty) the sysfs class has to do.
    if (!kind.empty() && kind != "serial" && !*pseudoTerminal) return Status::Fail(Reason::NotASerialDevice);
    return Status::Ok();
}

// What the kernel's tables say of a device number does not change while
// the device exists: its class, its driver's kind, whether it is an active
// console.  The verdict is kept per process for each device number that
// passed, so a port opened again costs the stat alone; a device number
// that was refused is looked up afresh each time.  The stat and the
// controlling-terminal check are made on every open.
struct PassedDevice {
    dev_t rdev;
    bool pseudoTerminal;
};

std::mutex& PassedLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<PassedDevice>& Passed() {
    static auto* passed = new std::vector<PassedDevice>;
    return *passed;
}

bool PassedBefore(dev_t rdev, bool* pseudoTerminal) {
    std::lock_guard<std::mutex> guard(PassedLock());
    for (const PassedDevice& passed : Passed())
        if (passed.rdev == rdev) {
            *pseudoTerminal = passed.pseudoTerminal;
            return true;
        }
    return false;
}

void RememberPassed(dev_t rdev, bool pseudoTerminal) {
    std::lock_guard<std::mutex> guard(PassedLock());
    if (Passed().size() < 64) Passed().push_back({rdev, pseudoTerminal});
}

Status CheckDriverOnce(dev_t rdev, bool* pseudoTerminal) {
    if (PassedBefore(rdev, pseudoTerminal)) return Status::Ok();
    Status status = CheckDriver(rdev, pseudoTerminal);
    if (!status.ok()) return status;
    if (IsActiveConsole(rdev)) return Status::Fail(Reason::SystemConsole);
    RememberPassed(rdev, *pseudoTerminal);
    return Status::Ok();
}

// The lock file's name comes from the device's real path; most paths
// have no link in them.  What a path led to is kept per process with the
// node it reached, so a port opened again costs no lstat: a link changed
// since leads to another node, and is followed afresh.
struct KnownPath {
    std::string path;
    dev_t filesystem;
    ino_t node;
    std::string realPath;
};

std::string FollowLinks(const std::string& path) {
    struct stat own {};
    char real[PATH_MAX];
    const bool link =
        lstat(path.c_str(), &own) != 0 || S_ISLNK(own.st_mode) || path.find("/.") != std::string::npos;
    return link && realpath(path.c_str(), real) != nullptr ? real : path;
}

std::string RealPath(const std::string& path, const struct stat& reached) {
    static auto* lock = new std::mutex;
    static auto* known = new std::vector<KnownPath>;
    {
        std::lock_guard<std::mutex> guard(*lock);
        for (const KnownPath& k : *known)
            if (k.path == path && k.filesystem == reached.st_dev && k.node == reached.st_ino)
                return k.realPath;
    }
    std::string real = FollowLinks(path);
    std::lock_guard<std::mutex> guard(*lock);
    if (known->size() < 64) known->push_back({path, reached.st_dev, reached.st_ino, real});
    return real;
}

}  // namespace

Status CheckSerialDevice(const std::string& path, DeviceIdentity* out) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        int error = errno;
        return Status::FromErrno(ReasonForStatError(error), error);
    }
    if (!S_ISCHR(info.st_mode)) return Status::Fail(Reason::NotASerialDevice);
    DeviceIdentity identity;
    identity.rdev = info.st_rdev;
    Status status = CheckDriverOnce(info.st_rdev, &identity.pseudoTerminal);
    if (!status.ok()) return status;
    if (ControllingTerminal() == info.st_rdev) return Status::Fail(Reason::OwnTerminal);
    identity.realPath = RealPath(path, info);
    *out = identity;
    return Status::Ok();
}

}  // namespace tolv
