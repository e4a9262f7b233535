// uucp_lock.h - the UUCP lock file of a line.
#ifndef TOLVSDK_UUCP_LOCK_H
#define TOLVSDK_UUCP_LOCK_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "reasons.h"

namespace tolv {

// The UUCP lock file of a line: its path, and whether this process wrote
// it (held).  The owner removes its file when it is destroyed; moving
// hands the file on.
struct UucpLock {
    std::string path;
    bool held = false;
    // The pid named by a stale file that was taken over (its owner has
    // ended); 0 when there was none.
    pid_t staleOwner = 0;

    UucpLock() = default;
    ~UucpLock();
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
};
// Refuses a device that a live lock file names, before it is opened;
// takes a stale one over; writes ours.  Ok without a file when the lock
// directory cannot be written.
Status TakeUucpLock(const std::string& device, UucpLock* out);
// Removes our lock file, if it still holds this process's pid.
void ReleaseUucpLock(UucpLock& lock);

// The pids that `length` bytes of a lock file may name, in any form that
// programs write: ten digits and a newline (HDB), fewer digits with or
// without a newline, leading blanks, or the 4-byte binary int of old
// programs.  A pid above `pidMax`, which no process can have, is none.
// Four bytes can be both a short text and a binary int ("90\0\0" is pid
// 90 as text and pid 12345 as an int): then both are candidates, the
// text's first, and the file is live while either process is.
struct LockFilePids {
    pid_t pid[2] = {};
    int count = 0;
};
LockFilePids PidsInLockFile(const char* text, std::size_t length, pid_t pidMax);

}  // namespace tolv

#endif  // TOLVSDK_UUCP_LOCK_H
