// commands.h - the four commands; each returns the exit status.
#ifndef DIMODULE_COMMANDS_H
#define DIMODULE_COMMANDS_H

#include "arguments.h"

namespace dimodule {

int RunRead(const Options& options);
int RunClear(const Options& options);
int RunWatch(const Options& options);
int RunFind(const Options& options);

// The library's reason on stderr ("dimodule: unit 5: no reply at 9600
// baud"), or `what` when it gave none; kFailed.
int Failed(const char* what);

}  // namespace dimodule

#endif  // DIMODULE_COMMANDS_H
