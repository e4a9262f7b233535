// dimodule - reads, clears, watches and finds remote DI modules from a shell.
//
// Principles of operation
//   The command line is checked whole before any port is opened
//   (arguments.cpp); a bad argument is one line on stderr and exit 2.
//   Each command then opens its port through the I/O library (TolvSdk.h,
//   line.cpp), does its exchanges there and closes the port before it
//   prints its last words; the library's reason of a failure is printed as
//   "dimodule: <reason>" and the exit status is 1.  Nothing but the answer
//   goes to stdout, line by line; progress and failures go to stderr.
//   Ctrl-C, SIGTERM and a hang-up only set a flag (stop_signals.cpp), so
//   every way out runs the same clean-up: the port closed by its owner's
//   destructor, the terminal's lamps and progress bar erased, the cursor
//   shown.  A closed pipe on stdout is an error of the write, not a signal.
//
// Interface summary
//   ParseArguments, HelpText      the command line        (arguments.cpp)
//   Line, LibraryReason           a port and its reason   (line.cpp)
//   ReadModule, Hex, ReadingText  the three words         (readings.cpp)
//   RunRead, RunClear             (read_clear.cpp)
//   RunWatch                      (watch.cpp), with Lamps (lamps.cpp) and
//                                 the line's health (health.cpp)
//   RunFind                       (find.cpp), with Progress (progress.cpp)
//   JsonObject                    --json                  (json.cpp)
//   StopSignals                   (stop_signals.cpp)
#include <clocale>
#include <csignal>
#include <cstdio>

#include <orvane/version.h>

#include "arguments.h"
#include "commands.h"
#include "exit_codes.h"
#include "output.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    std::signal(SIGPIPE, SIG_IGN);
    const dimodule::Parsed parsed = dimodule::ParseArguments(argc, argv);
    if (!parsed.error.empty()) {
        dimodule::Complain(parsed.error);
        return dimodule::kUsage;
    }
    const dimodule::Options& options = parsed.options;
    switch (options.command) {
        case dimodule::Command::Help:
            std::fputs(dimodule::HelpText(), stdout);
            return std::fflush(stdout) == 0 ? dimodule::kDone : dimodule::kFailed;
        case dimodule::Command::Version:
            std::printf("dimodule %s\n", ORVANE_VERSION);
            return std::fflush(stdout) == 0 ? dimodule::kDone : dimodule::kFailed;
        case dimodule::Command::Read:
            return dimodule::RunRead(options);
        case dimodule::Command::Clear:
            return dimodule::RunClear(options);
        case dimodule::Command::Watch:
            return dimodule::RunWatch(options);
        case dimodule::Command::Find:
            return dimodule::RunFind(options);
    }
    return dimodule::kUsage;
}
