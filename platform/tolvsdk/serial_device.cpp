// serial_device.cpp - claiming a serial line for the library alone, in the
// calling thread and before anything is sent on it, and giving it back as
// it was found.
//
// The claim, in this order (kSteps); the first step that fails refuses the
// port:
//   1. the path is resolved once into an O_PATH descriptor of its node
//      (links followed), which opens nothing; that node must be a serial
//      line (device_check.cpp)
//   2. no live UUCP lock file may name it; a stale one is taken over, and
//      ours is written (uucp_lock.cpp)
//   3. the node checked is opened through its descriptor
//      (/proc/self/fd/N) with O_NOCTTY (never become its controlling
//      terminal), O_CLOEXEC (no child inherits it) and O_NONBLOCK (no wait
//      for carrier, and no write that waits past its call); it must be the
//      node that was checked, a terminal, and not this process's
//      controlling terminal after all
//   4. flock, which other users of this library and careful programs
//      honour: held means busy, and /proc/locks names the holder
//   5. TIOCGEXCL: another program's exclusive use means busy (root is not
//      kept out by the kernel, so the library keeps itself out), unless no
//      holder is left and the flag is stale (ClearStaleExclusive); then
//      TIOCEXCL, so that the kernel refuses later opens except to root
//   6. no other process has it open (line_holders.cpp).  A walk that could
//      not look into every process lets the port open when every check it
//      could make passed, and leaves a remark for the trace; where it could
//      not look, a record lock such a process holds on the line still
//      refuses it (asked of the kernel on our own descriptor)
//   7. save the settings, raw 8N1 at the asked speed, checked; drop stale
//      input
//   8. low latency (ASYNC_LOW_LATENCY) where the driver has it: a USB
//      adapter then hands over bytes at once instead of every 16 ms
// A busy line is named with its holder where one can be found.  The walk
// ends at the open's deadline, the bound of every call: a line it could
// not finish checking by then is refused.
//
// The SerialDevice owns what each step made, and its destructor undoes it
// (CloseSerialDevice, the one clean-up path of a close, of a failed open
// and of an exception on the way): low latency and the saved settings
// back, TIOCEXCL off only when this handle set it, close (which drops the
// flock), our lock file removed.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <utility>

#include <tolvsdk/module_map.h>
#include <tolvsdk/raw_line_settings.h>

#include "serial_device.h"

#include "clock.h"
#include "device_check.h"
#include "line_holders.h"
#include "reasons.h"
#include "uucp_lock.h"

namespace tolv {
namespace {

// What an open was asked for.
struct OpenRequest {
    const std::string& path;
    speed_t speed;
};

Reason ReasonForOpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return Reason::NoSuchDevice;
        case EACCES:
        case EPERM:
        case EROFS:
            return Reason::PermissionDenied;
        case EBUSY:
            return Reason::PortBusy;
        case EMFILE:
        case ENFILE:
            return Reason::TooManyFiles;
        default:
            return Reason::OpenFailed;
    }
}

// The settings are read here once, both as the test that the file is a
// terminal and as the settings to put back at close (nothing changes them
// before SetRaw, which marks them kept).
Status CheckTerminal(const OpenRequest&, SerialDevice& device) {
    if (tcgetattr(device.fd, &device.saved) != 0) return Status::Fail(Reason::NotATerminal);
    return Status::Ok();
}

// Another program holds the line: name it when the walk finds it.
Status BusyWith(const SerialDevice& device, int error) {
    HolderSearch search = FindLineHolder(device.identity, device.deadline);
    if (search.found) return Status::Busy(search.holder);
    return Status::FromErrno(Reason::PortBusy, error);
}

// The device checks found that the line is not this process's controlling
// terminal (device_check.cpp); the terminal itself confirms it, should the
// process have gained one since: TIOCGSID answers on a terminal's own side
// only for the caller's controlling terminal.
Status CheckNotOwnTerminal(const OpenRequest&, SerialDevice& device) {
    pid_t session = 0;
    if (ioctl(device.fd, TIOCGSID, &session) == 0) return Status::Fail(Reason::OwnTerminal);
    return Status::Ok();
}

Status LockLine(const OpenRequest&, SerialDevice& device) {
    if (flock(device.fd, LOCK_EX | LOCK_NB) == 0) return Status::Ok();
    int error = errno;
    if (error != EWOULDBLOCK) return Status::FromErrno(Reason::OpenFailed, error);
    Holder holder;
    if (FindLockHolder(device.identity.filesystem, device.identity.inode, &holder) && holder.pid != 0)
        return Status::Busy(holder);
    return BusyWith(device, error);
}

void AddNote(SerialDevice& device, const std::string& note) {
    if (note.empty()) return;
    if (!device.note.empty()) device.note += "; ";
    device.note += note;
}

// The exclusive flag is found set: another program's, or one left behind.
// A pseudo-terminal keeps it for as long as its master side is open, so a
// program killed while it held the line leaves it set for every later
// open.  Held by a process the walk finds: busy, and that one is named.
// Else stale, cleared and taken on, when the line's lock file named a
// process that has ended (the library writes its lock file before it sets
// the flag, so that is the flag's owner, killed before it could close) or
// when the walk saw every process; otherwise refused: no holder could be
// seen.
Status ClearStaleExclusive(SerialDevice& device) {
    HolderSearch search = FindLineHolder(device.identity, device.deadline);
    if (search.found) return Status::Busy(search.holder);
    if (search.outOfTime) return Status::Fail(Reason::ClaimUnchecked);
    if (!ExclusiveFlagStale(device.uucp.staleOwner, search))
        return Status::FromErrno(Reason::PortBusy, EBUSY);
    if (ioctl(device.fd, TIOCNXCL) != 0) return Status::FromErrno(Reason::OpenFailed, errno);
    AddNote(device, device.uucp.staleOwner != 0
                        ? "cleared the exclusive flag left by pid " + std::to_string(device.uucp.staleOwner) +
                              ", which has ended"
                        : std::string("cleared an exclusive flag that no process holds"));
    return Status::Ok();
}

Status TakeExclusive(const OpenRequest&, SerialDevice& device) {
    int exclusive = 0;
    if (ioctl(device.fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        Status stale = ClearStaleExclusive(device);
        if (!stale.ok()) return stale;
    }
    if (ioctl(device.fd, TIOCEXCL) != 0) return Status::FromErrno(Reason::OpenFailed, errno);
    device.exclusive = true;
    return Status::Ok();
}

// A record lock (fcntl: POSIX or open-file) that another process holds on
// the line.  Our own flock already keeps out every other flock, so only
// record locks are left to ask for, and the kernel answers for both kinds
// on our own descriptor (F_OFD_GETLK): reading /proc/locks instead would
// wait for the kernel's lock list to settle, milliseconds on every open.
// An open-file lock has no pid; /proc/locks is read only then, to name
// its holder if it can.
bool FindRecordLockHolder(const SerialDevice& device, Holder* holder) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (fcntl(device.fd, F_OFD_GETLK, &query) != 0 || query.l_type == F_UNLCK) return false;
    if (query.l_pid > 0) {
        *holder = HolderOf(query.l_pid);
        return true;
    }
    if (!FindLockHolder(device.identity.filesystem, device.identity.inode, holder)) *holder = Holder{};
    return true;
}

// No other process may have the line open.  Where the walk could not look
// (other users' processes, without root), the port still opens, a lock
// that such a process holds on the line refuses it, and the trace says
// what was not checked.
Status CheckNoOtherHolder(const OpenRequest&, SerialDevice& device) {
    HolderSearch search = FindLineHolder(device.identity, device.deadline);
    if (search.found) return Status::Busy(search.holder);
    if (search.outOfTime) return Status::Fail(Reason::ClaimUnchecked);
    if (search.unchecked == 0 && !search.hidden && !search.noProc) return Status::Ok();
    Holder holder;
    if (FindRecordLockHolder(device, &holder)) return Status::Busy(holder);
    device.unchecked = UncheckedHolders(search);
    return Status::Ok();
}

// Pseudo-terminals and many drivers have no serial settings to change;
// the line works without, only the trace says so ("" when it is set).
std::string SetLowLatency(SerialDevice& device) {
    serial_struct serial{};
    if (device.identity.pseudoTerminal || ioctl(device.fd, TIOCGSERIAL, &serial) != 0)
        return "the driver has no low-latency mode";
    if (serial.flags & ASYNC_LOW_LATENCY) return {};
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(device.fd, TIOCSSERIAL, &serial) != 0) return "the driver refused low latency";
    device.lowLatencySet = true;
    return {};
}

// The last step, which never fails: low latency, and the remarks for the
// trace of the open.
Status AskForLowLatency(const OpenRequest&, SerialDevice& device) {
    AddNote(device, SetLowLatency(device));
    AddNote(device, device.unchecked);
    return Status::Ok();
}

void PutBackLatency(SerialDevice& device) {
    serial_struct serial{};
    if (ioctl(device.fd, TIOCGSERIAL, &serial) != 0) return;
    serial.flags &= ~ASYNC_LOW_LATENCY;
    ioctl(device.fd, TIOCSSERIAL, &serial);
}

// Sets the line's settings at once.  glibc's tcsetattr reads them before
// and after it sets them, three ioctls where the kernel needs one: TCSETS,
// which takes the head of glibc's termios (the four flag words, the line
// discipline and the first control characters) with the speed in c_cflag,
// as cfsetospeed leaves it.
static_assert(offsetof(termios, c_line) == 4 * sizeof(tcflag_t) && offsetof(termios, c_cc) == 17 &&
                  NCCS >= 19,
              "the kernel's termios is the head of the C library's");
int ApplySettings(int fd, const termios& settings) {
    return ioctl(fd, TCSETS, &settings);
}

// Raw 8N1 from the saved settings (tolvsdk/raw_line_settings.h, shared with
// the simulator and the tests); the kernel takes a change when any part of
// it took, so the settings are read back.
// From here on close puts back the settings CheckTerminal read: only a
// handle that holds the line changes its settings, at open or at close.
Status SetRaw(const OpenRequest& request, SerialDevice& device) {
    device.settingsSaved = true;
    termios raw = RawLineSettings(device.saved, request.speed);
    if (ApplySettings(device.fd, raw) != 0) return Status::FromErrno(Reason::SettingsRefused, errno);
    if (!RawLineSettingsTook(device.fd, request.speed))
        return Status::FromErrno(Reason::SettingsRefused, EINVAL);
    return Status::Ok();
}

// Reads and writes stay non-blocking: the line is read only after
// ppoll(), and a request that finds no room waits for it against its
// call's end (exchange.cpp).  Input that came before the port was ours is
// dropped.
Status FlushInput(const OpenRequest&, SerialDevice& device) {
    if (tcflush(device.fd, TCIFLUSH) != 0) return Status::FromErrno(Reason::OpenFailed, errno);
    return Status::Ok();
}

// Opens the very node that was checked, through its O_PATH descriptor;
// only where there is no /proc to reopen it through is the path opened
// again, and CheckSameNode then refuses anything put in its place.
Status OpenNode(const OpenRequest& request, SerialDevice& device) {
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    char checked[32];
    std::snprintf(checked, sizeof checked, "/proc/self/fd/%d", device.node);
    device.fd = open(checked, kFlags);
    int error = errno;
    if (device.fd < 0 && error == ENOENT && access("/proc/self/fd", F_OK) != 0) {
        device.fd = open(request.path.c_str(), kFlags);
        error = errno;
    }
    close(std::exchange(device.node, -1));
    if (device.fd >= 0) return Status::Ok();
    return error == EBUSY ? BusyWith(device, error) : Status::FromErrno(ReasonForOpenError(error), error);
}

// The file opened must be the node that was checked, not something put in
// its place since.
Status CheckSameNode(const OpenRequest&, SerialDevice& device) {
    struct stat info {};
    if (fstat(device.fd, &info) != 0) return Status::FromErrno(Reason::OpenFailed, errno);
    const DeviceIdentity& checked = device.identity;
    if (!S_ISCHR(info.st_mode) || info.st_rdev != checked.rdev || info.st_dev != checked.filesystem ||
        info.st_ino != checked.inode)
        return Status::Fail(Reason::DeviceChanged);
    return Status::Ok();
}

// The claim, step by step in its order; the first that fails ends it.
using Step = Status (*)(const OpenRequest&, SerialDevice&);
constexpr Step kSteps[] = {
    [](const OpenRequest& request, SerialDevice& device) { return FindNode(request.path, &device.node); },
    [](const OpenRequest& request, SerialDevice& device) {
        return CheckSerialDevice(device.node, request.path, &device.identity);
    },
    [](const OpenRequest&, SerialDevice& device) {
        return TakeUucpLock(device.identity.realPath, &device.uucp);
    },
    OpenNode,
    CheckSameNode,
    CheckTerminal,
    CheckNotOwnTerminal,
    LockLine,
    TakeExclusive,
    CheckNoOtherHolder,
    SetRaw,
    FlushInput,
    AskForLowLatency,
};

}  // namespace

std::size_t SerialDeviceOpenSteps() {
    return sizeof kSteps / sizeof kSteps[0];
}

Status OpenSerialDevice(const std::string& path, speed_t speed, Clock::time_point deadline, SerialDevice* out,
                        const OpenStepHook& afterStep) {
    SerialDevice device;
    device.deadline = deadline;
    const OpenRequest request{path, speed};
    for (std::size_t step = 0; step < SerialDeviceOpenSteps(); ++step) {
        Status status = kSteps[step](request, device);
        if (status.ok() && afterStep) status = afterStep(step, device);
        if (!status.ok()) return status;  // `device` undoes what was made
    }
    *out = std::move(device);
    return Status::Ok();
}

SerialDevice::~SerialDevice() {
    CloseSerialDevice(*this);
}

SerialDevice::SerialDevice(SerialDevice&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      node(std::exchange(other.node, -1)),
      identity(std::move(other.identity)),
      uucp(std::move(other.uucp)),
      exclusive(std::exchange(other.exclusive, false)),
      settingsSaved(std::exchange(other.settingsSaved, false)),
      saved(other.saved),
      lowLatencySet(std::exchange(other.lowLatencySet, false)),
      note(std::move(other.note)),
      deadline(other.deadline),
      unchecked(std::move(other.unchecked)) {}

SerialDevice& SerialDevice::operator=(SerialDevice&& other) noexcept {
    if (this != &other) {
        CloseSerialDevice(*this);
        fd = std::exchange(other.fd, -1);
        node = std::exchange(other.node, -1);
        identity = std::move(other.identity);
        uucp = std::move(other.uucp);
        exclusive = std::exchange(other.exclusive, false);
        settingsSaved = std::exchange(other.settingsSaved, false);
        saved = other.saved;
        lowLatencySet = std::exchange(other.lowLatencySet, false);
        note = std::move(other.note);
        deadline = other.deadline;
        unchecked = std::move(other.unchecked);
    }
    return *this;
}

void CloseSerialDevice(SerialDevice& device) noexcept {
    int savedErrno = errno;
    if (device.fd >= 0) {
        if (device.lowLatencySet) PutBackLatency(device);
        if (device.settingsSaved) ApplySettings(device.fd, device.saved);
        if (device.exclusive) ioctl(device.fd, TIOCNXCL);
        close(device.fd);
    }
    if (device.node >= 0) close(device.node);
    device.fd = -1;
    device.node = -1;
    device.lowLatencySet = false;
    device.settingsSaved = false;
    device.exclusive = false;
    ReleaseUucpLock(device.uucp);
    errno = savedErrno;
}

}  // namespace tolv
