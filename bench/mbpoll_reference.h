// mbpoll_reference.h - the same reads and the same clear done by mbpoll
// (Debian's Modbus master on libmodbus), one process per transaction, as
// an operator would run it from a shell.  Its figure includes what the
// program does not pay: a process start per request and mbpoll's own
// 20 ms sleep after it opens the line; the fair reference is
// reference_master.h.
#ifndef BENCH_MBPOLL_REFERENCE_H
#define BENCH_MBPOLL_REFERENCE_H

#include <optional>
#include <string>

#include "line.h"
#include "measure.h"

namespace bench {

// True when `mbpoll` can be run.
bool MbpollAvailable(const std::string& mbpoll);

// The wall time of three mbpoll runs reading the present inputs, the high
// latch and the low latch; nothing when one of them failed.
std::optional<Duration> MbpollReadDI(const std::string& mbpoll, const Line& line, int channels);

// The wall time of one mbpoll run writing the clear-latches coil ON.
std::optional<Duration> MbpollClear(const std::string& mbpoll, const Line& line);

}  // namespace bench

#endif  // BENCH_MBPOLL_REFERENCE_H
