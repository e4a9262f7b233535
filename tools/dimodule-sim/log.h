// log.h - the --verbose log on stderr, one time-stamped line per event.
#ifndef DIMODULE_SIM_LOG_H
#define DIMODULE_SIM_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

void EnableLog(bool on);
void Log(const std::string& text);
// "rx 01 02 00 00 00 10 79 c6" and the like.
void LogFrame(const char* direction, const std::uint8_t* bytes, std::size_t length,
              const std::string& note = "");

}  // namespace sim

#endif  // DIMODULE_SIM_LOG_H
