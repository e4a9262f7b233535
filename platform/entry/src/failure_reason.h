// failure_reason.h - the I/O library's reason for the latest failure, as
// the core asks for it (core::FailureReasonSource, core/run.h).
//
// The I/O library keeps the operator-readable reason of the first failure
// since the calling thread's latest open, in the style of GetLastError
// (tolv_GetLastReason).  The process entry hands this function to the core
// at start, so that the core and the window systems below it show the
// reason without knowing the library.
#ifndef ENTRY_FAILURE_REASON_H
#define ENTRY_FAILURE_REASON_H

#include <string>

namespace start {

// The reason in UTF-8, or "" when there is none.
std::string IoLibraryReason();

}  // namespace start

#endif  // ENTRY_FAILURE_REASON_H
