// exit_codes.h - how dimodule ends, as dimodule(1) lists it.
#ifndef DIMODULE_EXIT_CODES_H
#define DIMODULE_EXIT_CODES_H

namespace dimodule {

inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;  // the module or the line failed; the reason is on stderr
inline constexpr int kUsage = 2;   // bad arguments
// Ended by a signal: 128 and its number, as a shell reports it (130 for
// Ctrl-C, 143 for SIGTERM, 129 for a hang-up, 141 for a closed pipe).
inline constexpr int kBySignal = 128;

}  // namespace dimodule

#endif  // DIMODULE_EXIT_CODES_H
