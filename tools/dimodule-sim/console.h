// console.h - the commands a test sends on stdin while the simulator runs.
//
//   inputs HEX   new input states for every module (the latches follow)
//   fault F      a fault from now on, as --fault takes it (faults.h); "fault
//                none" ends it, "fault garble:SEED" mixes faults per reply
//   state        one line per module: unit, inputs, high and low latch
// Each command is answered on stdout with a line that starts "ok " and
// repeats the command (or "error: ..."), so a test can wait for it.
#ifndef DIMODULE_SIM_CONSOLE_H
#define DIMODULE_SIM_CONSOLE_H

#include <string>
#include <string_view>
#include <vector>

#include "faults.h"
#include "module.h"

namespace sim {

// What the commands act on.
struct Modules {
    std::vector<DiModule> units;
    Faults faults;
};

// Runs one command line; returns the lines to answer with.
std::vector<std::string> Execute(std::string_view command, Modules& modules);

}  // namespace sim

#endif  // DIMODULE_SIM_CONSOLE_H
