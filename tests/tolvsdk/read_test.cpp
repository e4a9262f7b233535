// read_test.cpp - the three sets a module keeps, read through the real
// library from dimodule-sim on a pseudo-terminal, then cleared and read
// again.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/sim_process.h"

namespace tolv::fixture {
void PrintTo(const Transition& t, std::ostream* out) {
    *out << t.channels << " channels, " << tolvtest::Hex(t.before) << " -> " << tolvtest::Hex(t.after);
}
}  // namespace tolv::fixture

namespace {

using tolv::fixture::Transition;
using tolvtest::Hex;
using tolvtest::Selector;
using tolvtest::SimProcess;

constexpr int kUnit = tolv::fixture::kUnit;

struct Values {
    bool ok = false;
    DWORD present = tolvtest::kUntouched;
    DWORD high = tolvtest::kUntouched;
    DWORD low = tolvtest::kUntouched;
};

// What the program's Read DI does: present, high latch, low latch.
Values ReadAll(HANDLE port, int unit, int channels) {
    Values values;
    values.ok = tolv_ReadDI(port, Selector(unit), channels, &values.present) &&
                tolv_ReadDILatch(port, Selector(unit), channels, DI_LATCH_HIGH, &values.high) &&
                tolv_ReadDILatch(port, Selector(unit), channels, DI_LATCH_LOW, &values.low);
    return values;
}

class TransitionTest : public testing::TestWithParam<Transition> {};

TEST_P(TransitionTest, ReadsTheThreeSetsThenClearsTheLatches) {
    const Transition& t = GetParam();
    SimProcess sim({"--channels", std::to_string(t.channels), "--inputs", Hex(t.before)});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("inputs " + Hex(t.after)));

    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    Values before = ReadAll(port, kUnit, t.channels);
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(before.present, t.after);
    EXPECT_EQ(before.high, t.high);
    EXPECT_EQ(before.low, t.low);

    EXPECT_TRUE(tolv_ClearDILatch(port, kUnit));

    Values after = ReadAll(port, kUnit, t.channels);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.present, t.after);
    EXPECT_EQ(after.high, 0u);
    EXPECT_EQ(after.low, 0u);
    EXPECT_EQ(uart_Close(port), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Fixture, TransitionTest, testing::ValuesIn(tolv::fixture::kTransitions),
                         [](const testing::TestParamInfo<Transition>& info) {
                             return std::to_string(info.param.channels) + "ch_" + std::to_string(info.index);
                         });

// The channel count the caller gives is what is read: fewer than the
// module has gives the low channels only; more is refused by the module.
TEST(ChannelCount, FewerThanTheModuleHasReadsTheLowChannels) {
    SimProcess sim({"--channels", "16", "--inputs", "0xa5c3"});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    DWORD value = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), 8, &value));
    EXPECT_EQ(value, 0xc3u);
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), 1, &value));
    EXPECT_EQ(value, 0x1u);

    value = tolvtest::kUntouched;
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), 17, &value));
    EXPECT_EQ(value, tolvtest::kUntouched);
    uart_Close(port);
}

// Each unit on the line is its own module: reads and clears reach only
// the one addressed.
TEST(Units, EachUnitKeepsItsOwnLatches) {
    SimProcess sim({"--unit", "3", "--unit", "247", "--channels", "8", "--inputs", "0x0f"});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("inputs 0xf0"));
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    EXPECT_TRUE(tolv_ClearDILatch(port, 3));
    Values three = ReadAll(port, 3, 8);
    Values last = ReadAll(port, 247, 8);
    ASSERT_TRUE(three.ok && last.ok);
    EXPECT_EQ(three.present, 0xf0u);
    EXPECT_EQ(three.high, 0u);
    EXPECT_EQ(last.high, 0xf0u);
    EXPECT_EQ(last.low, 0x0fu);
    uart_Close(port);
}

// With an input timeline the latches fill over time: after every input
// has risen and fallen both latches hold all channels, and the present
// states never show a channel the module does not have.
struct PatternCase {
    const char* pattern;
    int channels;
};

void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << c.pattern << ", " << c.channels << " channels";
}

class PatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, LatchesFillAsTheInputsMove) {
    const PatternCase& c = GetParam();
    SimProcess sim({"--pattern", c.pattern, "--period-ms", "5", "--channels", std::to_string(c.channels)});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    const DWORD mask = tolv::map::ChannelMask(c.channels);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Values values;
    do {
        values = ReadAll(port, kUnit, c.channels);
        ASSERT_TRUE(values.ok);
        EXPECT_EQ(values.present & ~mask, 0u);
    } while ((values.high != mask || values.low != mask) && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(values.high, mask);
    EXPECT_EQ(values.low, mask);
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Timelines, PatternTest,
                         testing::Values(PatternCase{"walk", 4}, PatternCase{"walk", 32},
                                         PatternCase{"count", 3}, PatternCase{"random", 8}),
                         [](const testing::TestParamInfo<PatternCase>& info) {
                             return std::string(info.param.pattern) + std::to_string(info.param.channels);
                         });

// A walking input shows exactly one channel high at any time.
TEST(Pattern, WalkShowsOneInputAtATime) {
    SimProcess sim({"--pattern", "walk", "--period-ms", "3", "--channels", "12"});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 20; ++i) {
        DWORD value = 0;
        ASSERT_TRUE(tolv_ReadDI(port, Selector(kUnit), 12, &value));
        EXPECT_EQ(__builtin_popcount(value), 1) << Hex(value);
        EXPECT_EQ(value & ~0xfffu, 0u);
    }
    uart_Close(port);
}

}  // namespace
