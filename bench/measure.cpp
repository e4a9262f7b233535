// measure.cpp - spreads and rounds.
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

namespace bench {

// Sorts its own copy, so the caller's list keeps its order, which PairedDifference relies on to
// match rounds.
std::optional<Spread> SpreadOf(std::vector<Duration> times) {
    if (times.empty()) return std::nullopt;
    std::sort(times.begin(), times.end());
    const std::size_t mid = times.size() / 2;
    // For an even count this is the mean of the middle two: with four times, items 1 and 2.
    const Duration median = times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2.0;
    return Spread{times.front(), median, times.back()};
}

std::optional<Difference> PairedDifference(const std::vector<Duration>& a, const std::vector<Duration>& b) {
    const std::size_t n = a.size();
    // With 5 pairs the first term, 1/32, already exceeds 0.025, so k would stay 0 and
    // differences[k - 1] would index out of range.
    if (n != b.size() || n < 6) return std::nullopt;
    std::vector<Duration> differences;
    for (std::size_t i = 0; i < n; ++i) differences.push_back(a[i] - b[i]);
    std::sort(differences.begin(), differences.end());
    // P(fewer than k heads) for k = 1, 2, ..., the binomial's terms summed
    // as long as they stay within 2.5 %.
    double term = std::pow(0.5, static_cast<double>(n));  // P(0 heads)
    double below = 0;
    std::size_t k = 0;
    // For n = 11 the terms are 1/2048, 11/2048 and 55/2048; the first two sum to 0.0059, the third
    // would make 0.0327, so k ends at 2 and the interval runs from differences[1] to
    // differences[9].
    while (below + term <= 0.025) {
        below += term;
        ++k;
        // Steps from C(n, k-1) to C(n, k) over 2^n; k must already be incremented.
        term *= static_cast<double>(n - k + 1) / static_cast<double>(k);
    }
    const Duration median = SpreadOf(differences)->median;
    return Difference{median, differences[k - 1], differences[n - k]};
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
            // Skipped before the pause, but still shuffled, so a failure does not alter the later
            // orders drawn.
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
    // Results follow the contestants' order, not the shuffled one; one failure discards that
    // contestant's earlier times too.
    for (std::size_t i = 0; i < contestants.size(); ++i)
        spreads.push_back(failed[i] ? std::nullopt : SpreadOf(times[i]));
    return spreads;
}

}  // namespace bench
