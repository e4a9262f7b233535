// call_probe.h - what the process does on the line during a command, with
// the time of each step, for the breakdown of where the time goes.
//
// Principles of operation
//   The bench executable defines the I/O library's five calls and the C
//   library's open, read, write and close itself.  The dynamic linker
//   binds the program's calls, and the I/O library's and libmodbus's calls
//   into the C library, to these definitions first; each notes the time
//   and hands the call on to the real one (dlsym(RTLD_NEXT)).  Only while
//   a recording runs, and on the line's device only (matched by its node,
//   file system and device number, once opened), is anything noted: two
//   clock reads per call, well under a microsecond, against figures of
//   milliseconds.  Nothing else changes: every call returns what the real
//   one returned, errno too.  The events may come from any thread (the
//   calling one, or a helper thread of the library where it has one) and
//   are handed back in time order.  The reference masters mark their own
//   steps with Scope, so that every master is cut into the same steps.
//
// Interface summary
//   StartRecording(device)  forget earlier events; note from now on, on the
//                           character device of path `device`
//   StopRecording()         the events noted, in time order
//   Scope                   notes a call of the given kind and its end
#ifndef BENCH_CALL_PROBE_H
#define BENCH_CALL_PROBE_H

#include <chrono>
#include <string>
#include <vector>

namespace bench::probe {

using Clock = std::chrono::steady_clock;

enum class Kind {
    open_call,      // uart_Open, or the reference's new context and connect
    exchange_call,  // tolv_ReadDI, tolv_ReadDILatch, tolv_ClearDILatch, a libmodbus request
    close_call,     // uart_Close, or the reference's close and free
    call_end,       // the end of the call begun last
    device_open,    // open() of the line's device ...
    device_opened,  // ... and its return
    write_begin,    // write() on the line ...
    write_end,      // ... and its return; bytes written
    read_end,       // read() on the line that returned bytes; how many
    device_close,   // close() of the line
};

struct Event {
    Clock::time_point at;
    Kind kind;
    long bytes = 0;
};

// Returns false when `device` cannot be stat'ed.
bool StartRecording(const std::string& device);
std::vector<Event> StopRecording();

class Scope {
public:
    explicit Scope(Kind kind);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace bench::probe

#endif  // BENCH_CALL_PROBE_H
