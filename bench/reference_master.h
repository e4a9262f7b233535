// reference_master.h - the same commands done by libmodbus in this
// process, the references the program's times are set against: the plain
// master, and the careful one, which first makes sure the line is its own
// (careful_claim.h) as the I/O library does.
//
// Each command is what the program's is, step for step: a new RTU
// context on the same pseudo-terminal at the same rate (8N1), connect
// (open and settings), the same requests (three function-02 reads of the
// present inputs, the high and the low latch for Read DI; the function-05
// write of the clear-latches coil for Clear DI latch), close.  libmodbus
// returns as soon as a reply has its length and a good CRC and does not
// keep the frame silence between a reply and the next request itself, so
// the reference waits that silence (3.5 characters, 1.75 ms above 19200
// baud) from the return of one request to the next, as the line demands;
// its own waits run with 1 ns timer slack, as the I/O library's do.  A
// read that returns other values than the module holds fails the run.
// The careful master takes the lock file before the context opens the
// line and the rest of its claim right after, before the first request,
// and removes the lock file after the close; the checks count in its open
// and close steps.  The steps are marked for the call probe (open, each
// request, close).
#ifndef BENCH_REFERENCE_MASTER_H
#define BENCH_REFERENCE_MASTER_H

#include <optional>
#include <string>

#include "line.h"
#include "measure.h"

namespace bench {

enum class Checks {
    Plain,    // libmodbus as it is
    Careful,  // lock file, flock, exclusive mode, no other holder
};

// One Read DI of `channels` inputs, from the new context to its release;
// nothing when a step failed or a value was not `expected`, with the
// reason in `why` when one is given.
std::optional<Duration> ReferenceReadDI(const Line& line, int channels, const ModuleValues& expected,
                                        Checks checks, std::string* why = nullptr);

// One Clear DI latch, likewise.
std::optional<Duration> ReferenceClear(const Line& line, Checks checks, std::string* why = nullptr);

// Opening the line and closing it again, with nothing sent: what taking
// and giving up the line costs.
std::optional<Duration> ReferenceOpenClose(const Line& line, Checks checks, std::string* why = nullptr);

}  // namespace bench

#endif  // BENCH_REFERENCE_MASTER_H
