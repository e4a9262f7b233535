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
#include <sstream>
#include <string>
#include <utility>

#include "small_file.h"

namespace tolv {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

}  // namespace

ssize_t ReadSmallFileFrom(int fd, char* text, std::size_t capacity) {
    if (capacity == 0) return -1;
    std::size_t done = 0;
    while (done < capacity - 1) {
        ssize_t got = read(fd, text + done, capacity - 1 - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    text[done] = '\0';
    return static_cast<ssize_t>(done);
}

ssize_t ReadSmallFileAt(int dir, const char* path, char* text, std::size_t capacity) {
    if (capacity == 0) return -1;
    int fd = openat(dir, path, kReadFlags);
    if (fd < 0) return -1;
    ssize_t got = ReadSmallFileFrom(fd, text, capacity);
    int savedErrno = errno;
    close(fd);
    if (got < 0) {
        text[0] = '\0';
        errno = savedErrno;
    }
    return got;
}

std::istringstream ParseStream(std::string text) {
    std::istringstream stream(std::move(text));
    stream.exceptions(std::ios::badbit);
    return stream;
}

std::string ReadSmallFile(const char* path, std::size_t limit) {
    std::string text(limit + 1, '\0');
    ssize_t got = ReadSmallFileAt(AT_FDCWD, path, text.data(), text.size());
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

}  // namespace tolv
