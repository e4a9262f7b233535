// serial_device.cpp - opening a terminal device for the library alone and
// giving it back as it was found.
//
// Open: O_NOCTTY (never become its controlling terminal), O_CLOEXEC (no
// child inherits it) and O_NONBLOCK (no wait for carrier); refuse anything
// that is not a terminal; lock it at once, with flock (which other users
// of this library and well-behaved programs honour) and TIOCEXCL (which
// makes the kernel refuse further opens, except to root); save its
// settings; set raw 8N1 at the asked speed and check that the driver took
// it; back to blocking writes; drop stale input.
// Close: the saved settings back, TIOCEXCL off, close (which drops the
// lock).  A failed open undoes its own steps, so nothing stays changed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

Reason ReasonForOpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return Reason::no_such_device;
        case EACCES:
        case EPERM:
        case EROFS:
            return Reason::permission_denied;
        case EBUSY:
            return Reason::port_busy;
        case EMFILE:
        case ENFILE:
            return Reason::too_many_files;
        default:
            return Reason::open_failed;
    }
}

Status CheckTerminal(int fd) {
    if (!isatty(fd)) return Status::Fail(Reason::not_a_terminal);
    // libmodbus waits for replies with select(), which cannot watch a
    // descriptor at or above FD_SETSIZE.
    if (fd >= FD_SETSIZE) return Status::Fail(Reason::too_many_files);
    return Status::Ok();
}

Status LockLine(SerialDevice& device) {
    if (flock(device.fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        return Status::FromErrno(error == EWOULDBLOCK ? Reason::port_busy : Reason::open_failed, error);
    }
    if (ioctl(device.fd, TIOCEXCL) != 0) return Status::FromErrno(Reason::open_failed, errno);
    device.exclusive = true;
    return Status::Ok();
}

Status SaveSettings(SerialDevice& device) {
    if (tcgetattr(device.fd, &device.saved) != 0) return Status::FromErrno(Reason::settings_refused, errno);
    device.settingsSaved = true;
    return Status::Ok();
}

termios RawSettings(const termios& from, speed_t speed) {
    termios raw = from;
    cfmakeraw(&raw);
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    raw.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    raw.c_cflag |= CS8 | CREAD | CLOCAL;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    cfsetispeed(&raw, speed);
    cfsetospeed(&raw, speed);
    return raw;
}

// tcsetattr succeeds when any part of the change took, so read the
// settings back.
bool SettingsTook(int fd, speed_t speed) {
    termios now{};
    if (tcgetattr(fd, &now) != 0) return false;
    return cfgetospeed(&now) == speed && cfgetispeed(&now) == speed && (now.c_cflag & CSIZE) == CS8 &&
           (now.c_cflag & (PARENB | CSTOPB)) == 0;
}

Status SetRaw(SerialDevice& device, speed_t speed) {
    termios raw = RawSettings(device.saved, speed);
    if (tcsetattr(device.fd, TCSANOW, &raw) != 0) return Status::FromErrno(Reason::settings_refused, errno);
    if (!SettingsTook(device.fd, speed)) return Status::FromErrno(Reason::settings_refused, EINVAL);
    return Status::Ok();
}

// Writes block from here on (a request is short, the driver queues it);
// reads never do, since libmodbus reads only after select().
Status FinishOpen(SerialDevice& device) {
    int flags = fcntl(device.fd, F_GETFL);
    if (flags < 0 || fcntl(device.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Status::FromErrno(Reason::open_failed, errno);
    if (tcflush(device.fd, TCIFLUSH) != 0) return Status::FromErrno(Reason::open_failed, errno);
    struct stat info {};
    if (fstat(device.fd, &info) != 0) return Status::FromErrno(Reason::open_failed, errno);
    device.rdev = info.st_rdev;
    return Status::Ok();
}

Status TakeLine(SerialDevice& device, speed_t speed) {
    Status status = CheckTerminal(device.fd);
    if (status.ok()) status = LockLine(device);
    if (status.ok()) status = SaveSettings(device);
    if (status.ok()) status = SetRaw(device, speed);
    if (status.ok()) status = FinishOpen(device);
    return status;
}

}  // namespace

Status OpenSerialDevice(const std::string& path, speed_t speed, SerialDevice* out) {
    SerialDevice device;
    device.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (device.fd < 0) {
        int error = errno;
        return Status::FromErrno(ReasonForOpenError(error), error);
    }
    Status status = TakeLine(device, speed);
    if (!status.ok()) {
        CloseSerialDevice(device);
        return status;
    }
    *out = device;
    return Status::Ok();
}

void CloseSerialDevice(SerialDevice& device) {
    if (device.fd < 0) return;
    int savedErrno = errno;
    if (device.settingsSaved) tcsetattr(device.fd, TCSANOW, &device.saved);
    if (device.exclusive) ioctl(device.fd, TIOCNXCL);
    close(device.fd);
    device = SerialDevice{};
    errno = savedErrno;
}

}  // namespace tolv
