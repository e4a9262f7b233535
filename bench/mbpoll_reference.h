// mbpoll_reference.h - the same reads and the same clear done by mbpoll
// (Debian's Modbus master), one process per transaction, as the reference
// the program's times are compared with.
#ifndef BENCH_MBPOLL_REFERENCE_H
#define BENCH_MBPOLL_REFERENCE_H

#include <optional>
#include <string>

#include "measure.h"

namespace bench {

struct Line {
    std::string device;  // the simulator's pseudo-terminal
    int baud = 0;
    int unit = 0;
};

// True when `mbpoll` can be run.
bool MbpollAvailable(const std::string& mbpoll);

// The wall time of three mbpoll runs reading the present inputs, the high
// latch and the low latch; nothing when one of them failed.
std::optional<Duration> MbpollReadDI(const std::string& mbpoll, const Line& line, int channels);

// The wall time of one mbpoll run writing the clear-latches coil ON.
std::optional<Duration> MbpollClear(const std::string& mbpoll, const Line& line);

}  // namespace bench

#endif  // BENCH_MBPOLL_REFERENCE_H
