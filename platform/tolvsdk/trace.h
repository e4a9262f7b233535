// trace.h - diagnostics: frames, opens and failures to the file named by
// TOLV_TRACE.
#ifndef TOLVSDK_TRACE_H
#define TOLVSDK_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "reasons.h"

namespace tolv {

// The file TOLV_TRACE names, "" for none.  Read once per uart_Open (a
// port keeps what its open found) and once for a call without a port:
// never per line, since other threads may change the environment.
std::string TraceFileFromEnvironment();

// Each call appends one line to `file` ("" for no trace): per frame, per
// failure, per open.  None changes errno.
void TraceFrame(const std::string& file, const std::string& port, const char* direction,
                const std::uint8_t* bytes, std::size_t length);
void TraceFailure(const std::string& file, const std::string& port, const char* operation,
                  const Status& status, const char* note = nullptr);
// One line per uart_Open, opened or refused, with the baud rate as written:
//   ... /dev/pts/4 uart_Open at 9600 baud: opened
//   ... /dev/ttyS2 uart_Open at 9600 baud: port busy (held by pid 812, mbpoll)
void TraceOpen(const std::string& file, const std::string& port, const std::string& baudText,
               const Status& status, const char* note = nullptr);

}  // namespace tolv

#endif  // TOLVSDK_TRACE_H
