// health.h - a line's health over a watch, from the library's counts.
#ifndef DIMODULE_HEALTH_H
#define DIMODULE_HEALTH_H

#include <string>

#include <TolvSdk.h>

#include "json.h"

namespace dimodule {

// The handle's counts; false (and zeros) when the library could not give them.
bool LineHealth(HANDLE port, TOLV_LINE_STATS* stats);

// Three lines for a technician:
//   reads answered 120, refused 0, failed 2, retried 3
//   bad CRC 1, other units' frames 0, noise bytes 5, late replies 0
//   reply time min 1.2 ms, median 1.5 ms, max 9.8 ms
std::string HealthText(const TOLV_LINE_STATS& stats);
// The same as {"health":{"answered":120,...,"reply_us":{"min":1200,...}}}
std::string HealthJson(const TOLV_LINE_STATS& stats);

}  // namespace dimodule

#endif  // DIMODULE_HEALTH_H
