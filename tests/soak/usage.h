// usage.h - what a process holds: open file descriptors, heap in use and
// resident memory, read at the start and the end of a run to see growth.
#ifndef SOAK_USAGE_H
#define SOAK_USAGE_H

#include <sys/types.h>

#include <cstddef>

namespace soak {

// Open file descriptors of process `pid` (0: this process); -1 when
// /proc cannot tell.
int OpenFds(pid_t pid = 0);

// Bytes this process has allocated and not freed (the sanitizer's
// allocator under AddressSanitizer, glibc's otherwise).
std::size_t HeapInUse();

// True in a build with AddressSanitizer: its quarantine makes resident
// memory grow without a leak (its leak check at exit tells instead).
bool UnderAddressSanitizer();

// Resident memory of process `pid` (0: this process) in KiB; -1 when
// /proc cannot tell.
long ResidentKiB(pid_t pid = 0);

}  // namespace soak

#endif  // SOAK_USAGE_H
