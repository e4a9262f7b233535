// measure.cpp - the median of repeated runs.
#include "measure.h"

#include <algorithm>
#include <vector>

namespace bench {

std::optional<Duration> Median(int runs, const std::function<std::optional<Duration>()>& once) {
    std::vector<Duration> times;
    for (int i = 0; i < runs; ++i) {
        std::optional<Duration> t = once();
        if (!t) return std::nullopt;
        times.push_back(*t);
    }
    if (times.empty()) return std::nullopt;
    std::sort(times.begin(), times.end());
    const std::size_t mid = times.size() / 2;
    return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2.0;
}

}  // namespace bench
