// line_holders.h - who else holds a line: the walk over /proc and the lock list.
#ifndef TOLVSDK_LINE_HOLDERS_H
#define TOLVSDK_LINE_HOLDERS_H

#include <sys/types.h>

#include <string>

#include "clock.h"
#include "device_check.h"
#include "reasons.h"

namespace tolv {

// The pid and command name of a process.
Holder HolderOf(pid_t pid);

// What one walk over /proc found.
struct HolderSearch {
    bool found = false;  // `holder` has the line open
    Holder holder;
    int unchecked = 0;       // processes with descriptors this process may not look into
    Holder firstUnchecked;   // the first of them
    bool hidden = false;     // /proc hides the processes of other users (hidepid)
    bool noProc = false;     // no /proc to look into at all
    bool outOfTime = false;  // the deadline came before the walk's end
};
// Another process with the line open, not this one and not a pty's far
// end (a process holding the master side of the same terminal of the same
// devpts instance).  The first holder found ends the walk, and so does
// `deadline`.
HolderSearch FindLineHolder(const DeviceIdentity& line, Clock::time_point deadline);
// The first lock (flock, POSIX or open-file lock) that another process
// holds on the node `inode` of `filesystem`, from /proc/locks, which every
// user may read.
bool FindLockHolder(dev_t filesystem, ino_t inode, Holder* holder);
// Whether an exclusive flag that no process was found holding is stale:
// when the line's lock file named a process that has ended
// (`staleLockOwner`, 0 for none), or when `search` looked into every
// process.
bool ExclusiveFlagStale(pid_t staleLockOwner, const HolderSearch& search);
// The trace's remark on a walk that could not look everywhere; "" for a
// complete one.
std::string UncheckedHolders(const HolderSearch& search);

}  // namespace tolv

#endif  // TOLVSDK_LINE_HOLDERS_H
