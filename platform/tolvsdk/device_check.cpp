// device_check.cpp - is the file behind a port name a serial line?  Found
// out from the node and the kernel's tables alone, before anything is
// opened: opening a device can have effects of its own (a watchdog arms, a
// modem line drops, the operator's terminal receives bytes).
//
// The path is resolved once, into an O_PATH descriptor of its node (links
// such as /dev/serial/by-id/... followed), which reaches no driver.  The
// checks look at that descriptor (fstat, and sysfs by its device number),
// and the open that follows goes through it (/proc/self/fd/N,
// serial_device.cpp): what was checked is what is opened, whatever
// happens to the path in between, and nothing else is ever opened.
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
//
// The tables are read on every open, nothing is kept between opens: a
// device number can change hands (a USB adapter unplugged, another one
// plugged in), and a check of this kind costs tens of microseconds, far
// less than the walk over /proc that follows (line_holders.cpp).
#include <fcntl.h>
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
#include <vector>

#include "device_check.h"

#include "process_info.h"
#include "reasons.h"
#include "small_file.h"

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
    std::istringstream drivers = ParseStream(ReadSmallFile("/proc/tty/drivers"));
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields = ParseStream(line);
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

// The kind of the driver that serves a device number; "" when the table
// lists none.
std::string TtyDriverKind(dev_t rdev) {
    for (const DriverRow& row : ReadDrivers())
        if (row.majorNumber == major(rdev) && minor(rdev) >= row.first && minor(rdev) <= row.last)
            return row.kind;
    return {};
}

// The kernel's active consoles by their names, against the device's own
// name in sysfs.  A pseudo-terminal has none and is never a console.
bool IsActiveConsole(dev_t rdev) {
    std::string name = SysfsName(rdev, "");
    if (name.empty()) return false;
    std::istringstream active = ParseStream(ReadSmallFile("/sys/class/tty/console/active"));
    std::string console;
    while (active >> console)
        if (console == name) return true;
    return false;
}

// The controlling terminal's device number (tty_nr of /proc/self/stat);
// 0 when there is none.
dev_t ControllingTerminal() {
    ProcessStat stat;
    if (!ReadProcessStat(AT_FDCWD, "/proc/self/stat", &stat) || stat.ttyNr == 0) return 0;
    return TerminalOf(stat.ttyNr);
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

// The lock file's name comes from the node's real path, as the kernel
// names the descriptor; realpath where there is no /proc to ask.
std::string RealPath(int node, const std::string& path) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", node);
    char real[PATH_MAX];
    ssize_t length = readlink(link, real, sizeof real - 1);
    if (length > 0 && real[0] == '/') return std::string(real, static_cast<std::size_t>(length));
    return realpath(path.c_str(), real) != nullptr ? real : path;
}

}  // namespace

Status FindNode(const std::string& path, int* node) {
    *node = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (*node >= 0) return Status::Ok();
    int error = errno;
    return Status::FromErrno(ReasonForStatError(error), error);
}

Status CheckSerialDevice(int node, const std::string& path, DeviceIdentity* out) {
    struct stat info {};
    if (fstat(node, &info) != 0) {
        int error = errno;
        return Status::FromErrno(ReasonForStatError(error), error);
    }
    if (!S_ISCHR(info.st_mode)) return Status::Fail(Reason::NotASerialDevice);
    DeviceIdentity identity;
    identity.rdev = info.st_rdev;
    identity.filesystem = info.st_dev;
    identity.inode = info.st_ino;
    Status status = CheckDriver(info.st_rdev, &identity.pseudoTerminal);
    if (!status.ok()) return status;
    if (IsActiveConsole(info.st_rdev)) return Status::Fail(Reason::SystemConsole);
    if (ControllingTerminal() == info.st_rdev) return Status::Fail(Reason::OwnTerminal);
    identity.realPath = RealPath(node, path);
    *out = identity;
    return Status::Ok();
}

}  // namespace tolv
