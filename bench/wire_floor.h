// wire_floor.h - the least time a command can take on the line: its
// frames at 10 bits per character, the 3.5-character silence that ends
// each request (1.75 ms above 19200 baud), and the silences between the
// transactions.
#ifndef BENCH_WIRE_FLOOR_H
#define BENCH_WIRE_FLOOR_H

#include <chrono>

namespace bench {

// Read DI: three function-02 transactions (present inputs, high latch,
// low latch) of `channels` inputs each.
std::chrono::microseconds ReadDIFloor(int baud, int channels);

// Clear DI latch: one function-05 transaction and its echo.
std::chrono::microseconds ClearFloor(int baud);

}  // namespace bench

#endif  // BENCH_WIRE_FLOOR_H
