// small_file.cpp - one way of reading a small file.
//
// The kernel hands over a file of /proc or /sys in one read when it is
// below a page, but a lock file another program writes, and /proc/locks
// on a busy machine, can take several: the read goes on until the file
// ends or the room does, and a signal does not cut it short.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "small_file.h"

namespace tolv {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// Reads `fd` into `text` until the end of the file or of `room`; the
// length read, or -1.
ssize_t ReadAll(int fd, char* text, std::size_t room) {
    std::size_t done = 0;
    while (done < room) {
        ssize_t got = read(fd, text + done, room - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t ReadSmallFileAt(int dir, const char* path, char* text, std::size_t capacity) {
    if (capacity == 0) return -1;
    int fd = openat(dir, path, kReadFlags);
    if (fd < 0) return -1;
    int savedErrno = 0;
    ssize_t got = ReadAll(fd, text, capacity - 1);
    if (got < 0) savedErrno = errno;
    close(fd);
    text[got > 0 ? got : 0] = '\0';
    if (got < 0) errno = savedErrno;
    return got;
}

std::string ReadSmallFile(const char* path, std::size_t limit) {
    std::string text(limit + 1, '\0');
    ssize_t got = ReadSmallFileAt(AT_FDCWD, path, text.data(), text.size());
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

}  // namespace tolv
