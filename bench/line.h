// line.h - the line a case of the bench runs on, and what its module
// holds, for every master the bench times.
#ifndef BENCH_LINE_H
#define BENCH_LINE_H

#include <cstdint>
#include <string>

namespace bench {

struct Line {
    std::string device;  // the simulator's pseudo-terminal
    int baud = 0;
    int unit = 0;
};

// What a Read DI must show: the module's inputs and both latches.
struct ModuleValues {
    std::uint32_t present = 0, high = 0, low = 0;
};

}  // namespace bench

#endif  // BENCH_LINE_H
