// trace.cpp - diagnostics, off unless TOLV_TRACE names a file.  The
// variable is read when a port opens, and the port keeps it: a library
// that several threads call reads no environment per line.
//
// Each frame and each failure is one line appended to that file:
//   2025-03-01T09:30:12.345678Z /dev/pts/4 tx 01 02 00 00 00 10 79 c6
//   2025-03-01T09:30:12.746012Z /dev/pts/4 tolv_ReadDI: no reply (retrying)
//   2025-03-01T09:30:12.100000Z /dev/pts/4 uart_Open at 9600 baud: opened
// Every line of an open carries the baud rate as it was written.
// The file is opened for each line (O_APPEND), so lines from several
// processes interleave whole and a trace can be moved away at any time.
// Only a regular file is traced into: it is opened without blocking
// (O_NONBLOCK), without becoming a terminal (O_NOCTTY), not inherited
// (O_CLOEXEC), and checked once open.  A FIFO, a device or a path that
// cannot be opened would block the program, kill it with SIGPIPE or reach
// hardware; it gets no trace, and the library says so once per path on
// stderr (with SIGPIPE held back, should stderr be a closed pipe).
// Tracing never changes errno.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include <tolvsdk/hex_bytes.h>

#include "trace.h"

#include "reasons.h"

namespace tolv {
namespace {

std::string TimeStamp() {
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%06dZ", date, static_cast<int>(micros % 1000000));
    return text;
}

// The port as the caller wrote it may hold anything: keep the line one
// line of printable text.
std::string Printable(const std::string& text) {
    constexpr std::size_t kLongest = 80;
    if (text.empty()) return "-";
    std::string shown = text.substr(0, kLongest);
    for (char& c : shown)
        if (c <= ' ' || c > '~') c = '?';
    return shown;
}

std::string LineStart(const std::string& port) {
    return TimeStamp() + " " + Printable(port) + " ";
}

// Writes to stderr without ever raising SIGPIPE: the signal is blocked
// for this thread while writing, and one that the write raised is taken
// back before it is unblocked.
void WriteToStderr(const std::string& text) {
    sigset_t pipe, saved;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &saved);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    (void)written;  // nowhere left to report it
    if (!alreadyPending) {
        timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Says once per path why it gets no trace.
void RefuseTraceFile(const char* path, const char* why) {
    static std::mutex lock;
    static std::set<std::string>* told = new std::set<std::string>;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!told->insert(path).second) return;
    }
    WriteToStderr(std::string("tolvsdk: TOLV_TRACE=") + path + ": " + why + "; nothing is traced there\n");
}

int OpenTraceFile(const char* path) {
    struct stat info {};
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        RefuseTraceFile(path, "not a regular file");
        return -1;
    }
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        RefuseTraceFile(path, std::strerror(errno));
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        RefuseTraceFile(path, "not a regular file");
        return -1;
    }
    return fd;
}

void AppendLine(const char* path, std::string line) {
    line += '\n';
    int fd = OpenTraceFile(path);
    if (fd >= 0) {
        ssize_t written = write(fd, line.data(), line.size());
        (void)written;  // a trace that cannot be written is lost, not fatal
        close(fd);
    }
}

// Keeps errno as the caller had it, whatever tracing calls.
class KeepErrno {
public:
    KeepErrno() : saved_(errno) {}
    ~KeepErrno() { errno = saved_; }
    KeepErrno(const KeepErrno&) = delete;
    KeepErrno& operator=(const KeepErrno&) = delete;

private:
    int saved_;
};

}  // namespace

std::string TraceFileFromEnvironment() {
    const char* path = std::getenv("TOLV_TRACE");
    return path != nullptr ? path : "";
}

void TraceFrame(const std::string& file, const std::string& port, const char* direction,
                const std::uint8_t* bytes, std::size_t length) {
    if (file.empty()) return;
    KeepErrno keep;
    std::string line = LineStart(port) + direction;
    if (length > 0) line += " " + HexBytes(bytes, length);
    AppendLine(file.c_str(), std::move(line));
}

void TraceFailure(const std::string& file, const std::string& port, const char* operation,
                  const Status& status, const char* note) {
    if (file.empty()) return;
    KeepErrno keep;
    std::string line = LineStart(port) + operation + ": " + Describe(status);
    if (note != nullptr) line += std::string(" (") + note + ")";
    AppendLine(file.c_str(), std::move(line));
}

void TraceOpen(const std::string& file, const std::string& port, const std::string& baudText,
               const Status& status, const char* note) {
    if (file.empty()) return;
    KeepErrno keep;
    std::string line = LineStart(port) + "uart_Open";
    line += baudText.empty() ? " without a baud rate" : " at " + Printable(baudText) + " baud";
    line += ": " + (status.ok() ? std::string("opened") : Describe(status));
    if (note != nullptr) line += std::string(" (") + note + ")";
    AppendLine(file.c_str(), std::move(line));
}

}  // namespace tolv
