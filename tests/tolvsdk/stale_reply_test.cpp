// stale_reply_test.cpp - a module that answers late: its late reply to a
// present-state read must never be taken for the answer to the next
// request, whose frame looks the same (a function-02 reply does not say
// which address it answers).
//
// The fixture's present, high and low values all differ, so a reply taken
// for the wrong request shows as a wrong value.  The delays (from the
// timing constants, tolv::fixture::late) land the late reply in the first
// attempt's window; in the retry's window, where it is taken as the
// answer to the same request and the retry's own reply is then owed to
// the next call; and after the whole call, where every reply is owed.
// Each case says whether the late module's reads succeed.  The simulator
// answers in order, so one late reply holds back the next as on a real
// line.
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
    bool ok;      // a read against the late module succeeds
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

// A present-state read against the late module succeeds or fails as the
// case says; either way the reads after it, with the module good again,
// give each set its own value.
TEST_P(StaleReplyTest, ALateReplyNeverShowsUpAsLatchData) {
    const LateCase& c = GetParam();
    ASSERT_TRUE(sim_.Set("fault late:" + std::to_string(c.lateMs)));
    DWORD present = tolvtest::kUntouched;
    EXPECT_EQ(tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &present), c.ok);
    EXPECT_EQ(present, c.ok ? kSets.after : tolvtest::kUntouched);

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

// The module stays late for the latch reads too: each succeeds or fails
// as the case says, within the bound, and what it returns is never
// another set.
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
        auto start = std::chrono::steady_clock::now();
        bool ok = read.latch ? tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, read.kind, &value)
                             : tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &value);
        EXPECT_LT(std::chrono::steady_clock::now() - start, tolv::timing::kSilentModuleBound);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(value, ok ? read.expected : tolvtest::kUntouched);
    }
}

// The first reply misses its window and lands in the retry's, so the
// read succeeds; the retry's own reply, as late, is still to come.  The
// operator's next command comes half a response timeout later (a pause
// that is part of the scenario, not a wait for readiness), and the module
// is still late: the latch read must wait for that owed reply and not take
// it.
TEST_F(LateModuleTest, TheRetrysOwnLateReplyIsWaitedOut) {
    ASSERT_TRUE(sim_.Set("fault late:" + std::to_string(late::kInRetryWindowMs)));
    DWORD present = tolvtest::kUntouched;
    ASSERT_TRUE(tolv_ReadDI(port_, Selector(kUnit), kSets.channels, &present));
    EXPECT_EQ(present, kSets.after);
    std::this_thread::sleep_for(std::chrono::milliseconds(late::kResponseMs / 2));
    DWORD high = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDILatch(port_, Selector(kUnit), kSets.channels, DI_LATCH_HIGH, &high));
    EXPECT_EQ(high, kSets.high);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, StaleReplyTest,
    testing::Values(LateCase{late::kInWindowMs, false, true}, LateCase{late::kInWindowMs, true, true},
                    LateCase{late::kInRetryWindowMs, false, true},
                    LateCase{late::kInRetryWindowMs, true, true}, LateCase{late::kPastCallMs, false, false},
                    LateCase{late::kPastCallMs, true, false}),
    [](const testing::TestParamInfo<LateCase>& info) {
        return std::to_string(info.param.lateMs) + (info.param.reopen ? "ms_reopened" : "ms");
    });

}  // namespace
