// measure.h - medians of repeated timings.
#ifndef BENCH_MEASURE_H
#define BENCH_MEASURE_H

#include <chrono>
#include <functional>
#include <optional>

namespace bench {

using Duration = std::chrono::duration<double, std::milli>;

// Runs `once` `runs` times and returns the median of the times it
// returned; nothing when a run failed (returned nothing).
std::optional<Duration> Median(int runs, const std::function<std::optional<Duration>()>& once);

}  // namespace bench

#endif  // BENCH_MEASURE_H
