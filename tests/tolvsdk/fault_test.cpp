// fault_test.cpp - a module that misbehaves, as dimodule-sim plays it:
// each fault gives the command its expected outcome within the bound, the
// module's value or a failure for the reason the trace names with the
// value word untouched; and once the module is good again, the next
// command on a fresh open succeeds.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/sim_process.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using tolvtest::Selector;
using tolvtest::SimProcess;
using tolvtest::TraceFile;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;
constexpr DWORD kInputs = tolv::fixture::kInputs;

// Every call returns within this, whatever the module does.
constexpr milliseconds kBound = tolv::timing::kSilentModuleBound;

enum class Command { Read, Clear };

// Sent until no whole response window fits in the call: more than the one
// retry.
constexpr int kUntilBound = -1;

struct FaultCase {
    std::string fault;
    Command command;
    bool ok;             // the command succeeds, with the module's value
    const char* reason;  // as the trace words it, when it fails
    int requests;        // sent for the one command: 2 when retried
};

namespace late = tolv::fixture::late;
// The first reply misses its window and comes in the retry's: it answers
// the same request, so it is taken.
const std::string kInRetryWindow = "late:" + std::to_string(late::kInRetryWindowMs);
// Every reply later than the whole call: no reply.
const std::string kPastCall = "late:" + std::to_string(late::kPastCallMs);

const FaultCase kFaults[] = {
    {"silent", Command::Read, false, "no reply", 2},
    {"silent", Command::Clear, false, "no reply", 2},
    {"bad-crc", Command::Read, false, "bad CRC", 2},
    {"bad-crc", Command::Clear, false, "bad CRC", 2},
    {"wrong-unit", Command::Read, false, "wrong unit", 2},
    {"wrong-unit", Command::Clear, false, "wrong unit", 2},
    {"short", Command::Read, false, "incomplete reply", 2},
    {"short", Command::Clear, false, "incomplete reply", 2},
    {"bad-echo", Command::Clear, false, "echo mismatch", 2},
    {kPastCall, Command::Read, false, "no reply", 2},
    {kPastCall, Command::Clear, false, "no reply", 2},
    // The reply is taken once whole; the bytes after it are the next
    // request's to flush.
    {"junk-after", Command::Read, true, "", 1},
    {"junk-after", Command::Clear, true, "", 1},
    {kInRetryWindow, Command::Read, true, "", 2},
    {kInRetryWindow, Command::Clear, true, "", 2},
    // Frames that are not the answer, in front of it, are passed over.
    {"other-unit-first:5", Command::Read, true, "", 1},
    {"other-unit-first:5", Command::Clear, true, "", 1},
    {"noise-first:0", Command::Read, true, "", 1},
    {"noise-first:0", Command::Clear, true, "", 1},
    {"noise-first:10", Command::Read, true, "", 1},
    {"noise:100", Command::Read, false, "bad CRC", 2},
    // An echoing adapter: a read skips the echo (and learns it); with a
    // dead module behind it nothing answers.
    {"local-echo", Command::Read, true, "", 1},
    {"echo", Command::Read, false, "no reply", 2},
    // Late into the retry's window, then silent: the late reply answers.
    {"late-then-silent:" + std::to_string(late::kInRetryWindowMs), Command::Read, true, "", 2},
    {"busy:2", Command::Read, true, "", 3},
    {"busy:2", Command::Clear, true, "", 3},
    // An exception is the module's answer: no retry ...
    {"exception:2", Command::Read, false, "exception 2 (illegal data address)", 1},
    {"exception:4", Command::Read, false, "exception 4 (server device failure)", 1},
    {"exception:1", Command::Clear, false, "exception 1 (illegal function)", 1},
    // ... but a busy module, and one that acknowledges, is asked again.
    {"exception:6", Command::Clear, false, "exception 6 (server device busy)", kUntilBound},
    {"exception:5", Command::Read, false, "exception 5 (acknowledge)", kUntilBound},
};

bool RunCommand(Command command, HANDLE port, DWORD* value) {
    if (command == Command::Read) return tolv_ReadDI(port, Selector(kUnit), kChannels, value);
    return tolv_ClearDILatch(port, kUnit);
}

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.fault << (c.command == Command::Read ? " read" : " clear");
}

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, FailsInBoundForItsReasonThenRecovers) {
    const FaultCase& c = GetParam();
    SimProcess sim({"--fault", c.fault});
    ASSERT_TRUE(sim.Started());
    TraceFile trace;
    const std::string connection = tolvtest::ConnectionTo(sim.Path());

    HANDLE port = uart_Open(connection.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = tolvtest::kUntouched;
    auto start = steady_clock::now();
    EXPECT_EQ(RunCommand(c.command, port, &value), c.ok) << trace.Text();
    EXPECT_LT(steady_clock::now() - start, kBound);
    if (c.command == Command::Read) {
        EXPECT_EQ(value, c.ok ? kInputs : tolvtest::kUntouched);
    }
    uart_Close(port);

    const std::string operation = c.command == Command::Read ? "tolv_ReadDI: " : "tolv_ClearDILatch: ";
    if (c.requests == kUntilBound) {
        EXPECT_GT(trace.Count(" tx "), 2) << trace.Text();
        EXPECT_GE(trace.Count(operation + c.reason), trace.Count(" tx ")) << trace.Text();
    } else {
        EXPECT_EQ(trace.Count(" tx "), c.requests) << trace.Text();
        if (!c.ok) {
            EXPECT_EQ(trace.Count(operation + c.reason), c.requests) << trace.Text();
        }
    }

    ASSERT_TRUE(sim.Set("fault none"));
    port = uart_Open(connection.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(RunCommand(c.command, port, &value)) << trace.Text();
    if (c.command == Command::Read) {
        EXPECT_EQ(value, kInputs);
    }
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string name = info.param.fault;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (info.param.command == Command::Read ? "_read" : "_clear");
                         });

// A fault that comes and goes between two commands on one open port: the
// module is good, goes silent, and is good again.
TEST(FaultBetweenCommands, TheNextCommandOnTheSamePortSucceeds) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = 0;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    ASSERT_TRUE(sim.Set("fault silent"));
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    ASSERT_TRUE(sim.Set("fault none"));
    value = 0;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    EXPECT_EQ(value, kInputs);
    uart_Close(port);
}

// A unit nobody serves is a silent module.
TEST(AbsentUnit, ReadFailsAsNoReply) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    TraceFile trace;
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = tolvtest::kUntouched;
    EXPECT_FALSE(
        tolv_ReadDILatch(port, Selector(tolv::fixture::kAbsentUnit), kChannels, DI_LATCH_HIGH, &value));
    EXPECT_EQ(value, tolvtest::kUntouched);
    EXPECT_EQ(trace.Count("tolv_ReadDILatch: no reply"), 2);
    uart_Close(port);
}

// A simulator that dies under an open port: the read fails at once, as a
// line error, without waiting for a reply that cannot come.
TEST(LineGone, ReadFailsWhenTheModuleSideCloses) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    TraceFile trace;
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    sim.Stop(SIGTERM);
    DWORD value = tolvtest::kUntouched;
    auto start = steady_clock::now();
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    EXPECT_LT(steady_clock::now() - start, kBound);
    EXPECT_EQ(value, tolvtest::kUntouched);
    EXPECT_EQ(uart_Close(port), TRUE);
}

// An echoing adapter with a dead module behind it: once a read has seen
// the echo, the clear needs the module's own reply after it and fails,
// never reports the echo as done.
TEST(EchoWithADeadModule, TheClearFailsOnceAReadHasSeenTheEcho) {
    SimProcess sim({"--fault", "echo"});
    ASSERT_TRUE(sim.Started());
    TraceFile trace;
    HANDLE port = uart_Open(tolvtest::ConnectionTo(sim.Path()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD value = tolvtest::kUntouched;
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    auto start = steady_clock::now();
    EXPECT_FALSE(tolv_ClearDILatch(port, kUnit));
    EXPECT_LT(steady_clock::now() - start, kBound);
    EXPECT_EQ(trace.Count("tolv_ClearDILatch: no reply"), 2) << trace.Text();
    uart_Close(port);
}

}  // namespace
