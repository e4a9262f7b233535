// call_probe.cpp - the interposed calls and the event list.
//
// The state is the probe's alone: whether a recording runs, the node it
// watches (its file system and device number, as a pseudo-terminal is
// told from another devpts instance's of the same number) and the
// descriptor that node was opened on, and a fixed list of events (no
// allocation inside an interposed call).  The events come from whichever
// thread touches the line: the one that runs the command, and a helper
// thread of the I/O library, were there one; the list is filled with an
// atomic index so that two threads never take the same slot.
//
// Only an open that can be the line's is looked at (an fstat of what it
// returned): not a directory, an O_PATH or a created file, nothing under
// /proc (but this process's own descriptors reopened) or /sys, and nothing
// opened relative to a directory descriptor.
// So the library's look through /proc, hundreds of opens, costs it no
// more under the probe than without.
// This file defines open() and open64() as two symbols, so it is built
// without the build's 64-bit file offsets, under which the C library's
// headers make open() another name for open64().
#undef _FILE_OFFSET_BITS
#include "call_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "TolvSdk.h"

namespace bench::probe {
namespace {

constexpr std::size_t kMostEvents = 4096;

std::atomic<bool> recording{false};
dev_t watchedFileSystem = 0, watchedDevice = 0;
std::atomic<int> deviceFd{-1};
std::array<Event, kMostEvents> events;
std::atomic<std::size_t> eventCount{0};

void NoteAt(Clock::time_point at, Kind kind, long bytes = 0) {
    const std::size_t i = eventCount.fetch_add(1);
    if (i < kMostEvents) events[i] = Event{at, kind, bytes};
}

void Note(Kind kind, long bytes = 0) {
    NoteAt(Clock::now(), kind, bytes);
}

bool Watching(int fd) {
    return recording.load(std::memory_order_relaxed) && fd >= 0 && fd == deviceFd.load();
}

// The real function `name` of the type of `self`, looked up once.
template <typename Function>
Function* Real(Function* self, const char* name) {
    (void)self;
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

bool OpensMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

bool Under(const char* path, const char* directory) {
    return std::strncmp(path, directory, std::strlen(directory)) == 0;
}

// Whether an open of `path` (relative to `dir`) with `flags` can be the
// opening of the line's device.
bool MayOpenDevice(int dir, const char* path, int flags) {
    if (path == nullptr || (flags & (O_DIRECTORY | O_PATH)) != 0 || OpensMode(flags)) return false;
    if (path[0] != '/') return dir == AT_FDCWD;
    // A descriptor reopened through /proc may be the line; nothing else
    // there or under /sys is.
    if (Under(path, "/proc/self/fd/") || Under(path, "/proc/thread-self/fd/")) return true;
    return !Under(path, "/proc/") && !Under(path, "/sys/");
}

// An open() of a path that may be the line's: noted, with the time it
// began, once the descriptor it returned turns out to be the watched
// node's.
template <typename Open>
int TimedOpen(int dir, const char* path, int flags, Open open) {
    if (!recording.load(std::memory_order_relaxed) || !MayOpenDevice(dir, path, flags)) return open();
    const Clock::time_point began = Clock::now();
    const int fd = open();
    if (fd < 0) return fd;
    const int saved = errno;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == watchedDevice &&
        info.st_dev == watchedFileSystem) {
        NoteAt(began, Kind::device_open);
        Note(Kind::device_opened);
        deviceFd = fd;
    }
    errno = saved;
    return fd;
}

mode_t ModeArgument(int flags, va_list args) {
    return OpensMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

bool StartRecording(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return false;
    watchedFileSystem = info.st_dev;
    watchedDevice = info.st_rdev;
    deviceFd = -1;
    eventCount = 0;
    recording = true;
    return true;
}

std::vector<Event> StopRecording() {
    recording = false;
    const std::size_t count = std::min(eventCount.load(), kMostEvents);
    std::vector<Event> noted(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(count));
    // Two threads may take their slots in the other order than their clocks.
    std::stable_sort(noted.begin(), noted.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    return noted;
}

Scope::Scope(Kind kind) {
    if (recording) Note(kind);
}

Scope::~Scope() {
    if (recording) Note(Kind::call_end);
}

}  // namespace bench::probe

// ---- The interposed calls ---------------------------------------------------

namespace probe = bench::probe;

extern "C" {

int open(const char* path, int flags, ...) {
    static auto* real = probe::Real(&open, "open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = probe::ModeArgument(flags, args);
    va_end(args);
    return probe::TimedOpen(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    static auto* real = probe::Real(&open64, "open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = probe::ModeArgument(flags, args);
    va_end(args);
    return probe::TimedOpen(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...) {
    static auto* real = probe::Real(&openat, "openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = probe::ModeArgument(flags, args);
    va_end(args);
    return probe::TimedOpen(dir, path, flags, [&] { return real(dir, path, flags, mode); });
}

int openat64(int dir, const char* path, int flags, ...) {
    static auto* real = probe::Real(&openat64, "openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = probe::ModeArgument(flags, args);
    va_end(args);
    return probe::TimedOpen(dir, path, flags, [&] { return real(dir, path, flags, mode); });
}

ssize_t read(int fd, void* buffer, size_t length) {
    static auto* real = probe::Real(&read, "read");
    const ssize_t got = real(fd, buffer, length);
    if (got > 0 && probe::Watching(fd)) probe::Note(probe::Kind::read_end, got);
    return got;
}

ssize_t write(int fd, const void* buffer, size_t length) {
    static auto* real = probe::Real(&write, "write");
    if (!probe::Watching(fd)) return real(fd, buffer, length);
    probe::Note(probe::Kind::write_begin);
    const ssize_t sent = real(fd, buffer, length);
    probe::Note(probe::Kind::write_end, sent);
    return sent;
}

int close(int fd) {
    static auto* real = probe::Real(&close, "close");
    if (probe::Watching(fd)) {
        probe::Note(probe::Kind::device_close);
        probe::deviceFd = -1;
    }
    return real(fd);
}

// The I/O library's calls, as the program makes them.
HANDLE uart_Open(const char* connection) {
    static auto* real = probe::Real(&uart_Open, "uart_Open");
    probe::Scope call(probe::Kind::open_call);
    return real(connection);
}

BOOL uart_Close(HANDLE port) {
    static auto* real = probe::Real(&uart_Close, "uart_Close");
    probe::Scope call(probe::Kind::close_call);
    return real(port);
}

bool tolv_ReadDI(HANDLE port, int selector, int channels, DWORD* value) {
    static auto* real = probe::Real(&tolv_ReadDI, "tolv_ReadDI");
    probe::Scope call(probe::Kind::exchange_call);
    return real(port, selector, channels, value);
}

bool tolv_ReadDILatch(HANDLE port, int selector, int channels, int kind, DWORD* value) {
    static auto* real = probe::Real(&tolv_ReadDILatch, "tolv_ReadDILatch");
    probe::Scope call(probe::Kind::exchange_call);
    return real(port, selector, channels, kind, value);
}

bool tolv_ClearDILatch(HANDLE port, int address) {
    static auto* real = probe::Real(&tolv_ClearDILatch, "tolv_ClearDILatch");
    probe::Scope call(probe::Kind::exchange_call);
    return real(port, address);
}

}  // extern "C"
