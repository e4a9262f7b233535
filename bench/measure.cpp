// measure.cpp - spreads and rounds.
#include "measure.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace bench {

std::optional<Spread> SpreadOf(std::vector<Duration> times) {
    if (times.empty()) return std::nullopt;
    std::sort(times.begin(), times.end());
    const std::size_t mid = times.size() / 2;
    const Duration median = times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2.0;
    return Spread{times.front(), median, times.back()};
}

std::vector<std::optional<Spread>> InTurns(int runs, std::mt19937& random,
                                           const std::vector<Run>& contestants) {
    std::vector<std::vector<Duration>> times(contestants.size());
    std::vector<bool> failed(contestants.size(), false);
    std::vector<std::size_t> order(contestants.size());
    std::iota(order.begin(), order.end(), 0);
    for (int round = 0; round < runs; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t which : order) {
            if (failed[which]) continue;
            std::this_thread::sleep_for(kLineAtRest);
            std::optional<Duration> t = contestants[which]();
            if (t)
                times[which].push_back(*t);
            else
                failed[which] = true;
        }
    }
    std::vector<std::optional<Spread>> spreads;
    for (std::size_t i = 0; i < contestants.size(); ++i)
        spreads.push_back(failed[i] ? std::nullopt : SpreadOf(times[i]));
    return spreads;
}

}  // namespace bench
