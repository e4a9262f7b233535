// The bench's spreads and the paired interval its exchange goal is judged
// by: which order statistics bound the interval, and when there is none.
#include "measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using bench::Duration;

std::vector<Duration> Times(std::initializer_list<double> ms) {
    std::vector<Duration> times;
    for (double t : ms) times.emplace_back(t);
    return times;
}

// Pairs whose differences are 1, 2, ..., n ms in a shuffled order, on top
// of times that vary from round to round as a machine's do.
void PairsDifferingBy1ToN(int n, std::vector<Duration>* a, std::vector<Duration>* b) {
    std::vector<double> differences;
    for (int i = 1; i <= n; ++i) differences.push_back(i);
    std::mt19937 random(7);
    std::shuffle(differences.begin(), differences.end(), random);
    for (int i = 0; i < n; ++i) {
        const double round = 100.0 + 13.0 * (i % 5);
        b->emplace_back(round);
        a->emplace_back(round + differences[static_cast<std::size_t>(i)]);
    }
}

TEST(PairedDifference, TheIntervalIsTheSignTestsOrderStatistics) {
    // n, and the k-th smallest and largest difference that bound 95 %:
    // k = 1 for 6 pairs (2 x 1/64 outside), 2 for 11, 10 for 31, 37 for 93.
    const struct Case {
        int n;
        double median, low, high;
    } cases[] = {{6, 3.5, 1, 6}, {11, 6, 2, 10}, {31, 16, 10, 22}, {93, 47, 37, 57}};
    for (const Case& c : cases) {
        std::vector<Duration> a, b;
        PairsDifferingBy1ToN(c.n, &a, &b);
        const auto d = bench::PairedDifference(a, b);
        ASSERT_TRUE(d) << c.n;
        EXPECT_DOUBLE_EQ(d->median.count(), c.median) << c.n;
        EXPECT_DOUBLE_EQ(d->low.count(), c.low) << c.n;
        EXPECT_DOUBLE_EQ(d->high.count(), c.high) << c.n;
    }
}

TEST(PairedDifference, NoIntervalWithoutEnoughPairsOrWithUnpairedRuns) {
    EXPECT_FALSE(bench::PairedDifference(Times({1, 2, 3, 4, 5}), Times({1, 2, 3, 4, 5})));
    EXPECT_FALSE(bench::PairedDifference(Times({1, 2, 3, 4, 5, 6, 7}), Times({1, 2, 3, 4, 5, 6})));
    EXPECT_TRUE(bench::PairedDifference(Times({1, 2, 3, 4, 5, 6}), Times({1, 2, 3, 4, 5, 6})));
}

// The sign of each difference is a's time less b's: a slower a gives an
// interval above zero, the same times one that holds it.
TEST(PairedDifference, ASlowerFirstListLiesAboveZero) {
    const std::vector<Duration> b = Times({10, 12, 11, 15, 10, 13, 12, 14});
    std::vector<Duration> slower;
    for (Duration t : b) slower.push_back(t + Duration(0.5));
    const auto d = bench::PairedDifference(slower, b);
    ASSERT_TRUE(d);
    EXPECT_GT(d->low.count(), 0);
    const auto same = bench::PairedDifference(b, b);
    ASSERT_TRUE(same);
    EXPECT_LE(same->low.count(), 0);
    EXPECT_GE(same->high.count(), 0);
}

}  // namespace
