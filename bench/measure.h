// measure.h - repeated timings: their spread, and runs of several masters
// taken in turns.
#ifndef BENCH_MEASURE_H
#define BENCH_MEASURE_H

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace bench {

using Duration = std::chrono::duration<double, std::milli>;

struct Spread {
    Duration min{}, median{}, max{};
};

// The spread of `times`; nothing when there are none.
std::optional<Spread> SpreadOf(std::vector<Duration> times);

// One timed run: its time, or nothing when it failed.
using Run = std::function<std::optional<Duration>()>;

// The pause before every timed run: longer than the frame silence at any
// rate the bench runs (3.65 ms at 9600 baud), far shorter than an
// operator's pause between two clicks.
inline constexpr std::chrono::milliseconds kLineAtRest{10};

// Runs each of `runs` rounds, in each round every contestant once, in an
// order drawn from `random`: a change of the machine's load falls on all
// of them alike, and a seed gives the same order again.  Every run starts
// after the same untimed pause of kLineAtRest: on a line at rest, and on a
// machine that no master finds warmed by the run before it (a run started
// straight after another finds its processors awake and its caches full,
// and is quicker for it).  A contestant whose run failed runs no more and
// gets nothing.
std::vector<std::optional<Spread>> InTurns(int runs, std::mt19937& random,
                                           const std::vector<Run>& contestants);

}  // namespace bench

#endif  // BENCH_MEASURE_H
