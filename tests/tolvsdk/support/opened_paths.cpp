// opened_paths.cpp - every path this process hands to open(), recorded.
//
// Linked into a test executable, these definitions come ahead of the C
// library's in symbol lookup, so the library under test reaches them for
// each open it makes; each records the path and forwards to the C
// library's own.  That is how a test sees that a refused device was never
// opened: a device has no other trace of an open that left at once.
// This file defines open() and open64() as two symbols, so it is built
// without the build's 64-bit file offsets, under which the C library's
// headers make open() another name for open64().
#undef _FILE_OFFSET_BITS
#include "opened_paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace tolvtest {
namespace {

std::mutex& Lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<std::string>& Paths() {
    static auto* paths = new std::vector<std::string>;
    return *paths;
}

// A sanitizer's runtime opens files of its own, in the middle of a report
// too: such an open, nested in a Record on the same thread, is not
// recorded, so the lock is never taken twice, and ThreadSanitizer does
// not look into the recording itself (a report from inside its own report
// would wait for itself).
//
// An O_PATH open reaches no driver and is not recorded; an open through
// /proc/self/fd/N is recorded as the path of the node it reopens.
__attribute__((no_sanitize("thread"))) void Record(const char* path, int flags) {
    thread_local bool recording = false;
    if (path == nullptr || recording || (flags & O_PATH) != 0) return;
    recording = true;
    std::string opened = path;
    if (opened.rfind("/proc/self/fd/", 0) == 0) {
        char target[PATH_MAX];
        ssize_t length = readlink(path, target, sizeof target - 1);
        if (length > 0) opened.assign(target, static_cast<std::size_t>(length));
    }
    {
        std::lock_guard<std::mutex> guard(Lock());
        Paths().push_back(opened);
    }
    recording = false;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using FortifiedOpen = int (*)(const char*, int);

}  // namespace

void ForgetOpenedPaths() {
    std::lock_guard<std::mutex> guard(Lock());
    Paths().clear();
}

std::vector<std::string> OpenedPaths() {
    std::lock_guard<std::mutex> guard(Lock());
    return Paths();
}

bool WasOpened(const std::string& path) {
    for (const std::string& opened : OpenedPaths())
        if (opened == path) return true;
    return false;
}

}  // namespace tolvtest

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = tolvtest::ModeArgument(flags, arguments);
    va_end(arguments);
    tolvtest::Record(path, flags);
    static auto next = tolvtest::Next<tolvtest::OpenFunction>("open");
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = tolvtest::ModeArgument(flags, arguments);
    va_end(arguments);
    tolvtest::Record(path, flags);
    static auto next = tolvtest::Next<tolvtest::OpenFunction>("open64");
    return next(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = tolvtest::ModeArgument(flags, arguments);
    va_end(arguments);
    tolvtest::Record(path, flags);
    static auto next = tolvtest::Next<tolvtest::OpenAtFunction>("openat");
    return next(directory, path, flags, mode);
}

int __open_2(const char* path, int flags) {
    tolvtest::Record(path, flags);
    static auto next = tolvtest::Next<tolvtest::FortifiedOpen>("__open_2");
    return next(path, flags);
}

int __open64_2(const char* path, int flags) {
    tolvtest::Record(path, flags);
    static auto next = tolvtest::Next<tolvtest::FortifiedOpen>("__open64_2");
    return next(path, flags);
}

}  // extern "C"
