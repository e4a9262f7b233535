// raw_line_settings.h - a serial line as Modbus RTU needs it: raw 8N1.
//
// Raw means no echo, no line editing, no character translation, no
// software or hardware flow control, the receiver on and the modem lines
// ignored; reads return at once with what is there (VMIN 0, VTIME 0), the
// waits being the caller's.  The library sets its device this way, the
// simulator its side of the line, and the tests the ends they hold.
//
//   RawLineSettings(from, speed)   the settings, from the line's current ones
//   RawLineSettingsTook(fd, speed) true when the line reads back as raw 8N1
//                                  at speed (tcsetattr succeeds when any
//                                  part of a change took)
//   SetRawLine(fd, speed)          both steps; false with errno set
//   SetRawLine(fd)                 raw 8N1 at the line's present speed
#ifndef TOLVSDK_RAW_LINE_SETTINGS_H
#define TOLVSDK_RAW_LINE_SETTINGS_H

#include <termios.h>

#include <cerrno>

namespace tolv {

inline termios RawLineSettings(const termios& from, speed_t speed) {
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

inline bool RawLineSettingsTook(int fd, speed_t speed) {
    termios now{};
    if (tcgetattr(fd, &now) != 0) return false;
    return cfgetospeed(&now) == speed && cfgetispeed(&now) == speed && (now.c_cflag & CSIZE) == CS8 &&
           (now.c_cflag & (PARENB | CSTOPB)) == 0;
}

inline bool SetRawLine(int fd, speed_t speed) {
    termios from{};
    if (tcgetattr(fd, &from) != 0) return false;
    termios raw = RawLineSettings(from, speed);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
    if (RawLineSettingsTook(fd, speed)) return true;
    errno = EINVAL;
    return false;
}

inline bool SetRawLine(int fd) {
    termios now{};
    if (tcgetattr(fd, &now) != 0) return false;
    return SetRawLine(fd, cfgetospeed(&now));
}

}  // namespace tolv

#endif  // TOLVSDK_RAW_LINE_SETTINGS_H
