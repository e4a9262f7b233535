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

// The median of the differences a[i] - b[i] of runs taken in the same
// round, and the interval that holds the true median with at least 95 %
// confidence whatever the times' distribution (the sign test's: the k-th
// smallest and k-th largest difference, k the largest for which fewer
// than k of n fair coin tosses come up heads with at most 2.5 %
// probability).  Nothing when the lists differ in length or hold fewer
// than 6 pairs, where no such interval reaches 95 %.
struct Difference {
    Duration median{}, low{}, high{};
};
std::optional<Difference> PairedDifference(const std::vector<Duration>& a, const std::vector<Duration>& b);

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
