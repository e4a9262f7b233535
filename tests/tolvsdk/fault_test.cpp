// fault_test.cpp - a module that misbehaves: each fault makes the command
// fail within the bound, for the reason the trace names, with the value
// word untouched; and once the module is good again, the next command on
// a fresh open succeeds.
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

// Far above the 1.2 s a silent module may take (which a benchmark
// measures): only there to show that every wait ends.
constexpr milliseconds kNoHang{3000};

enum class Command { read, clear };

struct FaultCase {
    std::string fault;
    Command command;
    const char* reason;  // as the trace words it
    int requests;        // sent for the one command: 2 when retried
};

// The reply comes in the guard time after the first attempt, where it is
// flushed, and the retry's as late, after the retry's window: no reply.
const std::string kLateInGuard = "late:" + std::to_string(tolv::fixture::late::kInGuardMs);

const FaultCase kFaults[] = {
    {"silent", Command::read, "no reply", 2},
    {"silent", Command::clear, "no reply", 2},
    {"bad-crc", Command::read, "bad CRC", 2},
    {"bad-crc", Command::clear, "bad CRC", 2},
    {"wrong-unit", Command::read, "wrong unit", 2},
    {"wrong-unit", Command::clear, "wrong unit", 2},
    {"short", Command::read, "incomplete reply", 2},
    {"short", Command::clear, "incomplete reply", 2},
    {"junk-after", Command::read, "junk after frame", 2},
    {"junk-after", Command::clear, "junk after frame", 2},
    {kLateInGuard, Command::read, "no reply", 2},
    {kLateInGuard, Command::clear, "no reply", 2},
    {"bad-echo", Command::clear, "echo mismatch", 2},
    // An exception is the module's answer: no retry.
    {"exception:2", Command::read, "exception 2 (illegal data address)", 1},
    {"exception:4", Command::read, "exception 4 (server device failure)", 1},
    {"exception:6", Command::clear, "exception 6 (server device busy)", 1},
    {"exception:1", Command::clear, "exception 1 (illegal function)", 1},
};

bool RunCommand(Command command, HANDLE port, DWORD* value) {
    if (command == Command::read) return tolv_ReadDI(port, Selector(kUnit), kChannels, value);
    return tolv_ClearDILatch(port, kUnit);
}

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.fault << (c.command == Command::read ? " read" : " clear");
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
    EXPECT_FALSE(RunCommand(c.command, port, &value));
    EXPECT_LT(steady_clock::now() - start, kNoHang);
    EXPECT_EQ(value, tolvtest::kUntouched);
    uart_Close(port);

    EXPECT_EQ(trace.Count(" tx "), c.requests) << trace.Text();
    const std::string operation = c.command == Command::read ? "tolv_ReadDI: " : "tolv_ClearDILatch: ";
    EXPECT_EQ(trace.Count(operation + c.reason), c.requests) << trace.Text();

    ASSERT_TRUE(sim.Set("fault none"));
    port = uart_Open(connection.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(RunCommand(c.command, port, &value)) << trace.Text();
    if (c.command == Command::read) {
        EXPECT_EQ(value, kInputs);
    }
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string name = info.param.fault;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (info.param.command == Command::read ? "_read" : "_clear");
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
    EXPECT_LT(steady_clock::now() - start, kNoHang);
    EXPECT_EQ(value, tolvtest::kUntouched);
    EXPECT_EQ(uart_Close(port), TRUE);
}

}  // namespace
