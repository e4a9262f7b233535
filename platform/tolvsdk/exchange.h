// exchange.h - the reads and the clear, one checked exchange each.
#ifndef TOLVSDK_EXCHANGE_H
#define TOLVSDK_EXCHANGE_H

#include <cstdint>

#include "clock.h"
#include "port.h"
#include "reasons.h"

namespace tolv {

// Each runs against `deadline`, the one deadline of the library call that
// asked for it, set when that call started.
// Reads `channels` discrete inputs from `block` of `unit` (function 02);
// bit i of *bits is input block + i.
Status ReadInputBits(Port& port, int unit, std::uint16_t block, int channels, Clock::time_point deadline,
                     std::uint32_t* bits);
// Writes the clear-latches coil ON (function 05) and checks the echo.
Status ClearLatches(Port& port, int unit, Clock::time_point deadline);

}  // namespace tolv

#endif  // TOLVSDK_EXCHANGE_H
