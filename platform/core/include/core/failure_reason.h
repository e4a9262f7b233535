// core/failure_reason.h - the I/O library's reason for the latest failure,
// for the window systems to show.
//
// The I/O library keeps the operator-readable reason of the first failure
// since the thread's latest open, in the style of GetLastError, and offers it
// through `int tolv_GetLastReason(char* text, int capacity)` (UTF-8,
// NUL-terminated, cut to capacity - 1 bytes; returns the full length).  The
// window systems sit below the program and do not link the library: they
// look the call up in the running process, so a program without the
// library (a test's, say) simply has no reason to show.
#ifndef CORE_FAILURE_REASON_H
#define CORE_FAILURE_REASON_H

#include <dlfcn.h>

#include <string>

namespace core {

// The reason, or "" when there is none (or no library to ask).
inline std::string LastFailureReason() {
    using GetLastReason = int (*)(char* text, int capacity);
    static const auto get = reinterpret_cast<GetLastReason>(::dlsym(RTLD_DEFAULT, "tolv_GetLastReason"));
    if (!get) return {};
    char text[512];
    if (get(text, static_cast<int>(sizeof text)) <= 0) return {};
    text[sizeof text - 1] = '\0';
    return text;
}

}  // namespace core

#endif  // CORE_FAILURE_REASON_H
