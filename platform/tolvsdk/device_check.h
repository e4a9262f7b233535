// device_check.h - is a path a serial line? (opens nothing).
#ifndef TOLVSDK_DEVICE_CHECK_H
#define TOLVSDK_DEVICE_CHECK_H

#include <sys/types.h>

#include <string>

#include "reasons.h"

namespace tolv {

// A line is its node, not its number.  A serial device is known by its
// device number; a pseudo-terminal by its number and its devpts instance
// (the file system its node is on), since every instance (a container's,
// a chroot's, a private mount namespace's) numbers its terminals from 0.
struct DeviceIdentity {
    dev_t rdev = 0;               // its device number
    dev_t filesystem = 0;         // st_dev of its node: a pseudo-terminal's devpts instance
    ino_t inode = 0;              // its node, checked again once it is open
    bool pseudoTerminal = false;  // a pseudo-terminal's slave side
    std::string realPath;         // the path with its links resolved
};

// Finds the node that `path` names, its links followed, as an O_PATH
// descriptor: one that reaches no driver and opens nothing, but names the
// very node that is checked and later opened.  *node is -1 on failure.
Status FindNode(const std::string& path, int* node);
// Accepts only a serial line: `node` (from FindNode for `path`) must be a
// character device of the tty class, of the serial or pty-slave kind, not
// an active console, not this process's controlling terminal.  Opens
// nothing.
Status CheckSerialDevice(int node, const std::string& path, DeviceIdentity* out);

}  // namespace tolv

#endif  // TOLVSDK_DEVICE_CHECK_H
