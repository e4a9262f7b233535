// trace.h - diagnostics: frames, opens and failures to the file named by
// TOLV_TRACE.
#ifndef TOLVSDK_TRACE_H
#define TOLVSDK_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "reasons.h"

namespace tolv {

// When TOLV_TRACE names a file, appends one line per frame and per failure.
// Neither changes errno.
void TraceFrame(const std::string& port, const char* direction, const std::uint8_t* bytes,
                std::size_t length);
void TraceFailure(const std::string& port, const char* operation, const Status& status,
                  const char* note = nullptr);
// One line per uart_Open, opened or refused, with the baud rate as written:
//   ... /dev/pts/4 uart_Open at 9600 baud: opened
//   ... /dev/ttyS2 uart_Open at 9600 baud: port busy (held by pid 812, mbpoll)
void TraceOpen(const std::string& port, const std::string& baudText, const Status& status,
               const char* note = nullptr);

}  // namespace tolv

#endif  // TOLVSDK_TRACE_H
