// uucp_lock.h - the UUCP lock file of a line.
#ifndef TOLVSDK_UUCP_LOCK_H
#define TOLVSDK_UUCP_LOCK_H

#include <string>

#include "reasons.h"

namespace tolv {

// The UUCP lock file of a line: its path, and whether this process wrote
// it (held).
struct UucpLock {
    std::string path;
    bool held = false;
};
// Refuses a device that a live lock file names, before it is opened;
// takes a stale one over; writes ours.  Ok without a file when the lock
// directory cannot be written.
Status TakeUucpLock(const std::string& device, UucpLock* out);
// Removes our lock file, if it still holds this process's pid.
void ReleaseUucpLock(UucpLock& lock);

}  // namespace tolv

#endif  // TOLVSDK_UUCP_LOCK_H
