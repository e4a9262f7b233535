// tcp_reference.h - the commands done by libmodbus's Modbus TCP master in
// this process (modbus_new_tcp), the reference for the library's
// modbus-tcp:// line.
//
// Each command is what the program's is, step for step: a new TCP context
// for the same server, connect, the same requests (three function-02 reads
// of the present inputs, the high and the low latch for Read DI; the
// function-05 write of the clear-latches coil for Clear DI latch), close.
// A read that returns other values than the module holds fails the run.
#ifndef BENCH_TCP_REFERENCE_H
#define BENCH_TCP_REFERENCE_H

#include <optional>
#include <string>

#include "line.h"
#include "measure.h"

namespace bench {

struct TcpServer {
    std::string host;  // numeric, "127.0.0.1"
    int port = 0;
    int unit = 0;
};

// One Read DI of `channels` inputs, from the new context to its release;
// nothing when a step failed or a value was not `expected` (why in `why`).
std::optional<Duration> TcpReferenceReadDI(const TcpServer& server, int channels,
                                           const ModuleValues& expected, std::string* why);

// One Clear DI latch, likewise.
std::optional<Duration> TcpReferenceClear(const TcpServer& server, std::string* why);

}  // namespace bench

#endif  // BENCH_TCP_REFERENCE_H
