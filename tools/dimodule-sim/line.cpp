// line.cpp - opening the pseudo-terminal or the device, and the link.
#include "line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <tolvsdk/raw_line_settings.h>
#include <tolvsdk/termios_speed.h>

namespace sim {
namespace {

// Opens a pseudo-terminal or a named device into a Line, and sets up and removes the symlink that
// leads to it. Both openers fill a local Line, make it raw through MakeRaw and copy it out only at
// the end, so a failure closes what was opened and leaves the caller's Line as it was. System call
// failures are worded from errno, so SystemError has to run before CloseLine, which may change it.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool MakeRaw(int fd, int baud, std::string* error) {
    speed_t speed;
    if (!tolv::TermiosSpeed(baud, &speed)) {
        *error = "no such baud rate: " + std::to_string(baud);
        return false;
    }
    if (!tolv::SetRawLine(fd, speed)) {
        *error = SystemError("raw 8N1 at " + std::to_string(baud) + " baud");
        return false;
    }
    return true;
}

}  // namespace

bool OpenPty(int baud, Line* line, std::string* error) {
    Line opened;
    opened.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX];
    // The slave cannot be opened before unlockpt, so these calls come first and in this order. The
    // chain stops at the first failure, which keeps that call's errno for the message.
    if (opened.fd < 0 || grantpt(opened.fd) != 0 || unlockpt(opened.fd) != 0 ||
        ptsname_r(opened.fd, name, sizeof name) != 0) {
        *error = SystemError("pseudo-terminal");
        CloseLine(opened);
        return false;
    }
    opened.path = name;
    opened.holder = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (opened.holder < 0) {
        *error = SystemError(opened.path);
        CloseLine(opened);
        return false;
    }
    if (!MakeRaw(opened.holder, baud, error)) {
        CloseLine(opened);
        return false;
    }
    *line = opened;
    return true;
}

bool OpenDevice(const std::string& path, int baud, Line* line, std::string* error) {
    Line opened;
    opened.path = path;
    opened.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (opened.fd < 0) {
        *error = SystemError(path);
        return false;
    }
    if (!isatty(opened.fd)) {
        *error = path + ": not a terminal";
        CloseLine(opened);
        return false;
    }
    if (!MakeRaw(opened.fd, baud, error)) {
        CloseLine(opened);
        return false;
    }
    *line = opened;
    return true;
}

void CloseLine(Line& line) {
    if (line.holder >= 0) close(line.holder);
    if (line.fd >= 0) close(line.fd);
    // With both descriptors back at -1, a second call closes nothing.
    line = Line{};
}

bool MakeLink(const std::string& link, const std::string& target, std::string* error) {
    struct stat info {};
    // lstat sees the link itself, so a symlink whose target is gone is still found and replaced.
    // stat would report nothing there, and symlink would then fail because the name exists.
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            *error = link + ": exists and is not a symlink";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        *error = SystemError(link);
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
    char pointsAt[PATH_MAX];
    // readlink adds no terminating zero, so one byte is held back for it.
    ssize_t length = readlink(link.c_str(), pointsAt, sizeof pointsAt - 1);
    if (length < 0) return;
    pointsAt[length] = '\0';
    if (target == pointsAt) unlink(link.c_str());
}

}  // namespace sim
