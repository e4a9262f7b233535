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
#include <sstream>
#include <string>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

const dev_t kDevTty = makedev(5, 0);
const dev_t kDevConsole = makedev(5, 1);

Reason ReasonForStatError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return Reason::permission_denied;
        default:
            return Reason::no_such_device;
    }
}

// A small text file of the kernel's, read whole; "" when it cannot be.
std::string ReadSmallFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// The sysfs class of a character device: "tty", "mem", "misc" ...; "" when
// the kernel lists no such device there.
std::string SysfsSubsystem(dev_t rdev) {
    char path[64];
    std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u/subsystem", major(rdev), minor(rdev));
    char target[PATH_MAX];
    ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) return {};
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash != nullptr ? slash + 1 : target;
}

// The kind /proc/tty/drivers gives the driver of `rdev` ("serial",
// "pty:slave", "system:/dev/tty" ...); "" when no driver claims it.
// Lines: name  node  major  minor-range  kind.
std::string TtyDriverKind(dev_t rdev) {
    std::istringstream drivers(ReadSmallFile("/proc/tty/drivers"));
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields(line);
        std::string name, node, range, kind;
        unsigned majorNumber = 0;
        if (!(fields >> name >> node >> majorNumber >> range >> kind)) continue;
        if (majorNumber != major(rdev)) continue;
        unsigned first = 0, last = 0;
        int parsed = std::sscanf(range.c_str(), "%u-%u", &first, &last);
        if (parsed == 1) last = first;
        if (parsed >= 1 && minor(rdev) >= first && minor(rdev) <= last) return kind;
    }
    return {};
}

// "4:64\n" as /sys/class/tty/NAME/dev gives it.
bool ParseDeviceNumber(const std::string& text, dev_t* rdev) {
    unsigned majorNumber = 0, minorNumber = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &majorNumber, &minorNumber) != 2) return false;
    *rdev = makedev(majorNumber, minorNumber);
    return true;
}

bool IsActiveConsole(dev_t rdev) {
    std::istringstream active(ReadSmallFile("/sys/class/tty/console/active"));
    std::string name;
    while (active >> name) {
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) continue;
        dev_t console = 0;
        if (ParseDeviceNumber(ReadSmallFile("/sys/class/tty/" + name + "/dev"), &console) && console == rdev)
            return true;
    }
    return false;
}

// Field 7 of /proc/self/stat, tty_nr: the controlling terminal's device
// number in the kernel's own encoding (minor in bits 0-7 and 20-31, major
// in bits 8-19); 0 when there is none.  The command name in field 2 may
// hold blanks and parentheses, so the fields are counted from its last ')'.
dev_t ControllingTerminal() {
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

Status CheckDriver(dev_t rdev, bool* pseudoTerminal) {
    std::string subsystem = SysfsSubsystem(rdev);
    std::string kind = TtyDriverKind(rdev);
    *pseudoTerminal = kind == "pty:slave";
    // Where /sys is not mounted (some containers) the drivers table alone
    // has to tell a serial line.
    const bool noSysfs = subsystem.empty() && access("/sys/dev/char", F_OK) != 0;
    const bool ttyClass = subsystem == "tty" || *pseudoTerminal || (noSysfs && kind == "serial");
    if (!ttyClass) return Status::Fail(Reason::not_a_serial_device);
    if (rdev == kDevTty) return Status::Fail(Reason::own_terminal);
    if (rdev == kDevConsole || kind == "console" || kind.rfind("system:console", 0) == 0)
        return Status::Fail(Reason::system_console);
    // Without a drivers table (no /proc/tty) the sysfs class has to do.
    if (!kind.empty() && kind != "serial" && !*pseudoTerminal)
        return Status::Fail(Reason::not_a_serial_device);
    return Status::Ok();
}

}  // namespace

Status CheckSerialDevice(const std::string& path, DeviceIdentity* out) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        int error = errno;
        return Status::FromErrno(ReasonForStatError(error), error);
    }
    if (!S_ISCHR(info.st_mode)) return Status::Fail(Reason::not_a_serial_device);
    DeviceIdentity identity;
    identity.rdev = info.st_rdev;
    Status status = CheckDriver(info.st_rdev, &identity.pseudoTerminal);
    if (!status.ok()) return status;
    if (IsActiveConsole(info.st_rdev)) return Status::Fail(Reason::system_console);
    if (ControllingTerminal() == info.st_rdev) return Status::Fail(Reason::own_terminal);
    char real[PATH_MAX];
    identity.realPath = realpath(path.c_str(), real) != nullptr ? real : path;
    *out = identity;
    return Status::Ok();
}

}  // namespace tolv
