// stale_reply_test.cpp - a module that answers late: its late reply to a
// present-state read must never be taken for the answer to the next
// request, whose frame looks the same (a function-02 reply does not say
// which address it answers).
//
// The fixture's present, high and low values all differ, so a reply taken
// for the wrong request shows as a wrong value.  The delays (from the
// timing constants, tolv::fixture::late) land the late reply in the first
// attempt's window, in the guard time before the retry, and past the reply
// horizon in the retry's window, where it is taken as the answer to the
// same request and the retry's own reply must then be waited out.  The
// simulator answers in order, so one late reply holds back the next as on
// a real line.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>
#include <string>

#include <TolvSdk.h>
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

    SimProcess sim_{{"--channels", std::to_string(kSets.channels), "--inputs", Hex(kSets.before)}};
    std::string connection_ = tolvtest::ConnectionTo(sim_.Path());
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

class StaleReplyTest : public LateModuleTest, public testing::WithParamInterface<LateCase> {};

// A present-state read against the late module may succeed (the reply
// came in time) or fail; either way the reads after it, with the module
// good again, give each set its own value.
TEST_P(StaleReplyTest, ALateReplyNeverShowsUpAsLatchData) {
    const LateCase& c = GetParam();
    ASSERT_TRUE(sim_.Set("fault late:" + std::to_string(c.lateMs)));
    DWORD present = tolvtest::kUntouched;
    if (tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &present))
        EXPECT_EQ(present, kSets.after);
    else
        EXPECT_EQ(present, tolvtest::kUntouched);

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

// The module stays late for the latch reads too: they may fail, but what
// they return is never the present states.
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
        DWORD value = tolvtest::kUntouched;
        bool ok = read.latch ? tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, read.kind, &value)
                             : tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &value);
        EXPECT_EQ(value, ok ? read.expected : tolvtest::kUntouched);
    }
}

// Late past the reply horizon: the first reply misses its window and the
// guard time and lands in the middle of the retry's, so the read succeeds;
// the retry's own reply, as late, is still to come, one reply horizon
// after the read returned.  The operator's next command comes half a
// response timeout before that (a pause that is part of the scenario, not
// a wait for readiness), and the module is still late: that reply would
// land alone in the middle of the latch read's window.
TEST_F(LateModuleTest, TheRetrysOwnLateReplyIsWaitedOut) {
    ASSERT_TRUE(sim_.Set("fault late:" + std::to_string(late::kInRetryWindowMs)));
    DWORD present = tolvtest::kUntouched;
    ASSERT_TRUE(tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &present));
    EXPECT_EQ(present, kSets.after);
    std::this_thread::sleep_for(std::chrono::milliseconds(late::kHorizonMs - late::kResponseMs / 2));
    DWORD high = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, DI_LATCH_HIGH, &high));
    EXPECT_EQ(high, kSets.high);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, StaleReplyTest,
    testing::Values(LateCase{late::kInWindowMs, false}, LateCase{late::kEarlyInGuardMs, false},
                    LateCase{late::kInGuardMs, false}, LateCase{late::kLateInGuardMs, false},
                    LateCase{late::kInGuardMs, true}, LateCase{late::kLateInGuardMs, true},
                    LateCase{late::kInRetryWindowMs, false}, LateCase{late::kInRetryWindowMs, true}),
    [](const testing::TestParamInfo<LateCase>& info) {
        return std::to_string(info.param.lateMs) + (info.param.reopen ? "ms_reopened" : "ms");
    });

}  // namespace
