// stale_reply_test.cpp - a module that answers late: its late reply to a
// present-state read must never be taken for the answer to the next
// request, whose frame looks the same (a function-02 reply does not say
// which address it answers).
//
// The fixture's present, high and low values all differ, so a reply taken
// for the wrong request shows as a wrong value.  The delays (from the
// timing constants, tolv::fixture::late) are meant to land the late reply
// in the first attempt's window; in the retry's window, where it is taken
// as the answer to the same request and the retry's own reply is then
// owed to the next call; and after the whole call, where every reply is
// owed.  Where a reply really landed is read from the line itself, not
// assumed from the delays: a call must succeed exactly when the trace
// shows a frame coming while it listened (after its first request went
// out); and where the retry's own reply is owed, the simulator's log
// shows the next request reaching the module only after that reply left.
// The simulator answers in order, so one late reply holds back the next
// as on a real line.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/hex_bytes.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/sim_process.h"

namespace {

using tolvtest::Hex;
using tolvtest::Selector;
using tolvtest::SimProcess;

namespace late = tolv::fixture::late;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr tolv::fixture::Transition kSets = tolv::fixture::kTransitions[5];
static_assert(kSets.after != kSets.high && kSets.after != kSets.low && kSets.high != kSets.low,
              "the three sets must differ");

struct LateCase {
    int lateMs;
    bool reopen;  // the next command on a fresh open instead of the same port
};

// The trace lines from `from` on are one call's: true when a frame came
// after its first request went out, that is while it listened.  Frames
// before its request are replies an earlier call was owed, waited out.
bool HeardWhileListening(const std::vector<std::string>& lines, std::size_t from) {
    bool sent = false;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(" tx ") != std::string::npos)
            sent = true;
        else if (sent && lines[i].find(" rx ") != std::string::npos)
            return true;
    }
    return false;
}

// The simulator's log lines that hold `text`, by their place in the log.
std::vector<std::size_t> LogLinesWith(const std::string& log, const std::string& text) {
    std::vector<std::size_t> places;
    std::istringstream lines(log);
    std::string line;
    for (std::size_t place = 0; std::getline(lines, line); ++place)
        if (line.find(text) != std::string::npos) places.push_back(place);
    return places;
}

void PrintTo(const LateCase& c, std::ostream* out) {
    *out << "late " << c.lateMs << " ms" << (c.reopen ? ", reopened" : ", same port");
}

class LateModuleTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Started());
        ASSERT_TRUE(sim_.Set("inputs " + Hex(kSets.after)));
        port_ = uart_Open(connection_.c_str());
        ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { uart_Close(port_); }

    void Reopen() {
        uart_Close(port_);
        port_ = uart_Open(connection_.c_str());
        ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    }

    // Read by each open, so before the first.
    tolvtest::TraceFile trace_;
    SimProcess sim_{{"--channels", std::to_string(kSets.channels), "--inputs", Hex(kSets.before)}};
    std::string connection_ = tolvtest::ConnectionTo(sim_.Path());
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

class StaleReplyTest : public LateModuleTest, public testing::WithParamInterface<LateCase> {};

// A present-state read against the late module succeeds when its reply
// came while it listened and fails otherwise; either way the reads after
// it, with the module good again, give each set its own value.
TEST_P(StaleReplyTest, ALateReplyNeverShowsUpAsLatchData) {
    const LateCase& c = GetParam();
    ASSERT_TRUE(sim_.Set("fault late:" + std::to_string(c.lateMs)));
    const std::size_t from = trace_.Lines().size();
    DWORD present = tolvtest::kUntouched;
    const bool ok = tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &present);
    EXPECT_EQ(ok, HeardWhileListening(trace_.Lines(), from)) << trace_.Text();
    EXPECT_EQ(present, ok ? kSets.after : tolvtest::kUntouched);

    ASSERT_TRUE(sim_.Set("fault none"));
    if (c.reopen) Reopen();
    DWORD high = tolvtest::kUntouched, low = tolvtest::kUntouched;
    ASSERT_TRUE(tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, DI_LATCH_HIGH, &high));
    ASSERT_TRUE(tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, DI_LATCH_LOW, &low));
    ASSERT_TRUE(tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &present));
    EXPECT_EQ(high, kSets.high) << "present " << Hex(kSets.after);
    EXPECT_EQ(low, kSets.low);
    EXPECT_EQ(present, kSets.after);
}

// The module stays late for the latch reads too: each succeeds when a
// reply came while it listened, and what it returns is never another set.
TEST_P(StaleReplyTest, ReadsAgainstALateModuleNeverMixUpTheSets) {
    const LateCase& c = GetParam();
    ASSERT_TRUE(sim_.Set("fault late:" + std::to_string(c.lateMs)));
    const struct {
        bool latch;
        int kind;
        DWORD expected;
    } reads[] = {{false, 0, kSets.after},
                 {true, DI_LATCH_HIGH, kSets.high},
                 {true, DI_LATCH_LOW, kSets.low},
                 {false, 0, kSets.after},
                 {true, DI_LATCH_LOW, kSets.low}};
    for (const auto& read : reads) {
        if (c.reopen) Reopen();
        const std::size_t from = trace_.Lines().size();
        DWORD value = tolvtest::kUntouched;
        bool ok = read.latch ? tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, read.kind, &value)
                             : tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &value);
        EXPECT_EQ(ok, HeardWhileListening(trace_.Lines(), from)) << trace_.Text();
        EXPECT_EQ(value, ok ? read.expected : tolvtest::kUntouched);
    }
}

// The first reply misses its window and lands in the retry's, so the
// read succeeds; the retry's own reply, as late, is still to come when
// the operator's next command starts at once, and the module is still
// late.  The latch read must wait for that owed reply and not take it:
// on the line, its request reaches the module only after the module sent
// the owed reply.
TEST_F(LateModuleTest, TheRetrysOwnLateReplyIsWaitedOut) {
    ASSERT_TRUE(sim_.Set("fault late:" + std::to_string(late::kInRetryWindowMs)));
    DWORD present = tolvtest::kUntouched;
    ASSERT_TRUE(tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &present));
    EXPECT_EQ(present, kSets.after);
    DWORD high = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, DI_LATCH_HIGH, &high));
    EXPECT_EQ(high, kSets.high);

    const std::vector<std::uint8_t> latchRequest =
        tolvtest::Request(kUnit, tolv::map::kReadDiscreteInputs, tolv::map::kHighLatch, kSets.channels);
    const std::string log = sim_.Log();
    const std::vector<std::size_t> replies = LogLinesWith(log, " tx ");
    const std::vector<std::size_t> latch =
        LogLinesWith(log, " rx " + tolv::HexBytes(latchRequest.data(), latchRequest.size()));
    ASSERT_GE(replies.size(), 2u) << log;  // the present read's two replies
    ASSERT_FALSE(latch.empty()) << log;
    EXPECT_GT(latch.front(), replies[1]) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Delays, StaleReplyTest,
    testing::Values(LateCase{late::kInWindowMs, false}, LateCase{late::kInWindowMs, true},
                    LateCase{late::kInRetryWindowMs, false}, LateCase{late::kInRetryWindowMs, true},
                    LateCase{late::kPastCallMs, false}, LateCase{late::kPastCallMs, true}),
    [](const testing::TestParamInfo<LateCase>& info) {
        return std::to_string(info.param.lateMs) + (info.param.reopen ? "ms_reopened" : "ms");
    });

}  // namespace
