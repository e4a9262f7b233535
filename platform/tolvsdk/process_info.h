// process_info.h - what /proc tells of a process: its state line and its
// command name, read one way.
#ifndef TOLVSDK_PROCESS_INFO_H
#define TOLVSDK_PROCESS_INFO_H

#include <sys/types.h>

#include <cstddef>

namespace tolv {

// The fields of /proc/PID/stat that the library asks for.
struct ProcessStat {
    char state = 0;           // R, S, Z, X ...
    unsigned long ttyNr = 0;  // the controlling terminal, in the kernel's encoding; 0 for none
    unsigned long flags = 0;  // PF_* flags (PF_KTHREAD for a kernel thread)
};
// Reads `path` ("812/stat") relative to the directory `proc` (an open
// /proc; AT_FDCWD for an absolute path such as "/proc/self/stat"); false
// when it cannot be read or parsed.
bool ReadProcessStat(int proc, const char* path, ProcessStat* out);
// The device number a ProcessStat's ttyNr names.
dev_t TerminalOf(unsigned long ttyNr);

// The longest command name the kernel keeps (TASK_COMM_LEN less its NUL).
inline constexpr std::size_t kCommandNameLength = 15;
// Makes a command name as a process set it (any bytes, prctl PR_SET_NAME)
// safe to show: `length` bytes of `raw` become at most as many bytes of
// valid UTF-8 in `name` (room for kCommandNameLength and a NUL), each
// control character, invalid byte, unfinished sequence and direction
// override replaced by '?'.
void PrintableCommandName(const char* raw, std::size_t length, char* name);
// The command name of `pid` from /proc/PID/comm, made printable; "" when
// it cannot be read.
void CommandNameOf(pid_t pid, char* name);

}  // namespace tolv

#endif  // TOLVSDK_PROCESS_INFO_H
