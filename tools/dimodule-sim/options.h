// options.h - dimodule-sim's command line.
#ifndef DIMODULE_SIM_OPTIONS_H
#define DIMODULE_SIM_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "faults.h"
#include "pattern.h"

namespace sim {

struct Options {
    std::string device;        // --device: a real line instead of a pty
    std::string link;          // --link: a symlink to the line
    std::string listen;        // --listen HOST:PORT: RTU over TCP instead
    std::string modbusTcp;     // --modbus-tcp HOST:PORT: Modbus TCP instead
    std::vector<int> units;    // --unit, repeatable
    int channels = 0;          // --channels
    std::uint32_t inputs = 0;  // --inputs
    Pattern::Kind pattern = Pattern::None;
    int periodMs = 100;      // --period-ms
    std::uint32_t seed = 1;  // --seed, for --pattern random
    Fault fault;             // --fault
    bool pace = false;       // --pace
    int baud = 0;            // --baud
    bool verbose = false;    // --verbose
    bool help = false;       // --help
    bool version = false;    // --version
};

// Fills `options` from argv, with the fixture's defaults for what is not
// given; on a bad argument returns false and says why in `error`.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace sim

#endif  // DIMODULE_SIM_OPTIONS_H
