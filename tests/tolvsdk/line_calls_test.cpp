// line_calls_test.cpp - the calls a line's search and watch use: the
// handle's line statistics as the simulator's faults fill them, the short
// reply window of a search, and the channel count found by asking.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/sim_process.h"

namespace {

using tolvtest::Selector;
using tolvtest::SimProcess;
using tolvtest::TraceFile;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;

// Sets the record's size before the call, because the library fills only as much of the record as
// that size covers. The rest starts at zero, so a count the call leaves alone reads as zero here.
TOLV_LINE_STATS StatsOf(HANDLE port) {
    TOLV_LINE_STATS stats{};
    stats.size = sizeof stats;
    EXPECT_TRUE(tolv_GetLineStats(port, &stats)) << tolvtest::LastReason();
    return stats;
}

// One read under a fault and what the line's statistics say of it.
struct StatsCase {
    // Handed unchanged to the simulator's --fault option and also turned into the test's name, so
    // each row needs its own text.
    const char* fault;
    bool ok;
    // The first three are outcomes of the whole call. One read is made, so exactly one of them is
    // 1 in each row, and ok goes with answered.
    DWORD answered, refused, failed, retried;
    // Counted per frame and not per call, so a retried read can reach 2.
    DWORD badCrc, otherUnits;
    bool noise;  // some noise bytes, at most the 8 the simulator sends per reply
};

// In the bad-crc row one read sends a request and a retry, and each brings a damaged frame: failed
// 1, retried 1, badCrc 2. A short reply is expected under badCrc as well. An exception is a valid
// answer, so it counts as refused and is not retried. A foreign frame ahead of the good reply adds
// to otherUnits without costing a retry.
const StatsCase kStatsCases[] = {
    {"none", true, 1, 0, 0, 0, 0, 0, false},          {"silent", false, 0, 0, 1, 1, 0, 0, false},
    {"bad-crc", false, 0, 0, 1, 1, 2, 0, false},      {"short", false, 0, 0, 1, 1, 2, 0, false},
    {"wrong-unit", false, 0, 0, 1, 1, 0, 2, false},   {"other-unit-first:5", true, 1, 0, 0, 0, 0, 1, false},
    {"noise-first:10", true, 1, 0, 0, 0, 0, 0, true}, {"noise-first:0", true, 1, 0, 0, 0, 0, 0, true},
    {"exception:2", false, 0, 1, 0, 0, 0, 0, false},
};

// GoogleTest finds this overload when it prints a parameter, so a failure shows the fault and not
// the raw bytes of the struct.
void PrintTo(const StatsCase& c, std::ostream* out) {
    *out << c.fault;
}

class LineStatsTest : public testing::TestWithParam<StatsCase> {};

TEST_P(LineStatsTest, CountsWhatTheLineCarried) {
    const StatsCase& c = GetParam();
    // Each case has its own simulator and handle, so the counts belong to the single read below.
    SimProcess sim({"--fault", c.fault});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = 0;
    EXPECT_EQ(tolv_ReadDI(port, Selector(kUnit), kChannels, &value), c.ok);
    const TOLV_LINE_STATS stats = StatsOf(port);
    uart_Close(port);

    EXPECT_EQ(stats.size, sizeof stats);
    EXPECT_EQ(stats.answered, c.answered);
    EXPECT_EQ(stats.refused, c.refused);
    EXPECT_EQ(stats.failed, c.failed);
    EXPECT_EQ(stats.retried, c.retried);
    EXPECT_EQ(stats.badCrc, c.badCrc);
    EXPECT_EQ(stats.otherUnits, c.otherUnits);
    // No earlier call on this handle could have left a reply outstanding.
    EXPECT_EQ(stats.lateReplies, 0u);
    if (c.noise) {
        EXPECT_GE(stats.noiseBytes, 1u);
        EXPECT_LE(stats.noiseBytes, 8u);
    } else {
        EXPECT_EQ(stats.noiseBytes, 0u);
    }
    // A refusal is a reply too and is timed: the exception row has answered 0 and refused 1, and
    // still expects times. A failed read leaves the longest time at zero, even where damaged or
    // foreign frames came in.
    if (c.answered + c.refused > 0) {
        EXPECT_GT(stats.replyMinMicros, 0u);
        EXPECT_LE(stats.replyMinMicros, stats.replyMedianMicros);
        EXPECT_LE(stats.replyMedianMicros, stats.replyMaxMicros);
    } else {
        EXPECT_EQ(stats.replyMaxMicros, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LineStatsTest, testing::ValuesIn(kStatsCases),
                         [](const testing::TestParamInfo<StatsCase>& info) {
                             std::string name = info.param.fault;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: "noise-first:10" becomes "noise_first_10". The cast matters
                             // because isalnum is undefined for a negative char.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Replies later than the whole call reach the next one's start: they are
// counted as late, and the next read is still answered.
TEST(LineStats, RepliesAfterTheCallGaveUpAreLate) {
    const std::string late = "late:" + std::to_string(tolv::fixture::late::kPastCallMs);
    SimProcess sim({"--fault", late});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = 0;
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    // Stops the delay for new requests only; the second read must still cope with what the first
    // one was owed.
    ASSERT_TRUE(sim.Set("fault none"));
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    const TOLV_LINE_STATS stats = StatsOf(port);
    uart_Close(port);
    // The counts add up over the handle's calls: one failed read, then one answered.
    EXPECT_EQ(stats.answered, 1u);
    EXPECT_EQ(stats.failed, 1u);
    // Only a lower bound, since how many of the old replies have arrived by the second read
    // depends on timing.
    EXPECT_GE(stats.lateReplies, 1u);
}

// A record from a caller built when it was shorter is filled only as far
// as it reaches; one without room for a count is refused.
TEST(LineStats, FillsOnlyTheCallersRecord) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = 0;
    ASSERT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    TOLV_LINE_STATS stats{};
    // Room for the size field and the first count, answered, and nothing after them.
    stats.size = 2 * sizeof(DWORD);
    // A marker just past the stated size; it must survive the call.
    stats.refused = 77;
    EXPECT_TRUE(tolv_GetLineStats(port, &stats));
    EXPECT_EQ(stats.size, 2 * sizeof(DWORD));
    EXPECT_EQ(stats.answered, 1u);
    EXPECT_EQ(stats.refused, 77u);
    // Now the size covers only its own field, so no count would fit.
    stats.size = sizeof(DWORD);
    EXPECT_FALSE(tolv_GetLineStats(port, &stats));
    EXPECT_EQ(tolvtest::LastReason(), "tolv_GetLineStats: bad statistics record");
    uart_Close(port);
    EXPECT_FALSE(tolv_GetLineStats(port, &stats));
}

// A search's window: a silent unit is asked once, a present one answers,
// and the default comes back with 0.
TEST(ReplyWait, ASearchAsksEachUnitOnce) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    TraceFile trace;
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = 0;
    ASSERT_TRUE(tolv_SetReplyWait(port, 20));
    EXPECT_FALSE(tolv_ReadDI(port, Selector(tolv::fixture::kAbsentUnit), kChannels, &value));
    EXPECT_EQ(trace.Count(" tx "), 1) << trace.Text();
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << trace.Text();
    EXPECT_EQ(value, tolv::fixture::kInputs);
    ASSERT_TRUE(tolv_SetReplyWait(port, 0));
    EXPECT_FALSE(tolv_ReadDI(port, Selector(tolv::fixture::kAbsentUnit), kChannels, &value));
    // One request for the absent unit in the short window, one for the present unit, then two for
    // the absent unit at the default wait, which retries: 1 + 1 + 2 = 4.
    EXPECT_EQ(trace.Count(" tx "), 4) << trace.Text();
    uart_Close(port);
}

TEST(ReplyWait, RefusesAWaitOutOfRange) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The nearest values outside the range on either side. The longest wait itself is accepted
    // below, and 0 is valid as the way back to the default.
    for (int wait : {-1, TOLV_LONGEST_REPLY_WAIT + 1}) {
        EXPECT_FALSE(tolv_SetReplyWait(port, wait));
        EXPECT_EQ(tolvtest::LastReason(), "tolv_SetReplyWait: bad reply wait");
    }
    EXPECT_TRUE(tolv_SetReplyWait(port, TOLV_LONGEST_REPLY_WAIT));
    uart_Close(port);
    // This wait is within range, so the closed handle is what makes the call fail.
    EXPECT_FALSE(tolv_SetReplyWait(port, 10));
}

class ProbeTest : public testing::TestWithParam<int> {};

// The count comes from the module's answers, and only reads went out.
TEST_P(ProbeTest, FindsTheChannelCountByReading) {
    const int channels = GetParam();
    SimProcess sim({"--channels", std::to_string(channels)});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Zero is not among the tested counts, so a probe that never wrote its result would show.
    int found = 0;
    EXPECT_TRUE(tolv_ProbeDIChannels(port, Selector(kUnit), &found)) << tolvtest::LastReason();
    EXPECT_EQ(found, channels);
    uart_Close(port);
    EXPECT_GE(sim.RequestsLogged(), 1);
    // Keeps the probe well below asking for the counts 1 to 32 one at a time.
    EXPECT_LE(sim.RequestsLogged(), 6);
    // Unit 1, function 2 (read discrete inputs), start address 0. Matching the total number of
    // requests shows that nothing else was sent, such as a latch clear.
    EXPECT_EQ(sim.CountInLog(" rx 01 02 00 00 "), sim.RequestsLogged()) << sim.Log();
}

// Modbus packs eight inputs to a byte, so 7 and 8 fill one byte alike, and 31 and 32 fill four.
// The length of a reply alone cannot tell such neighbours apart.
INSTANTIATE_TEST_SUITE_P(Channels, ProbeTest, testing::Values(1, 7, 8, 13, 16, 31, 32));

TEST(Probe, ASilentUnitFailsAndLeavesTheCount) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // No module can have this count, so finding it unchanged shows the failed probe wrote nothing.
    int found = -5;
    EXPECT_FALSE(tolv_ProbeDIChannels(port, Selector(tolv::fixture::kAbsentUnit), &found));
    EXPECT_EQ(found, -5);
    EXPECT_NE(tolvtest::LastReason().find("unit 9: no reply"), std::string::npos) << tolvtest::LastReason();
    // A bare unit number is not accepted in place of a selector.
    EXPECT_FALSE(tolv_ProbeDIChannels(port, kUnit, &found));
    uart_Close(port);
}

// A reason forgotten makes room for the next failure's own.
TEST(ForgetLastReason, TheNextFailureIsKept) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = 0;
    EXPECT_FALSE(tolv_ReadDI(port, kUnit, kChannels, &value));
    // Fails for another cause, the channel count of 0, yet the reason read next is still that of
    // the first failure.
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), 0, &value));
    EXPECT_EQ(tolvtest::LastReason(), "tolv_ReadDI: not a module selector");
    tolv_ForgetLastReason();
    EXPECT_EQ(tolvtest::LastReason(), "");
    // The same call as before the reset, whose own reason is now recorded.
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), 0, &value));
    EXPECT_EQ(tolvtest::LastReason(), "tolv_ReadDI: bad channel count");
    uart_Close(port);
}

}  // namespace
