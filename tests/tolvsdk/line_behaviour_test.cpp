// line_behaviour_test.cpp - a hostile module, byte for byte: the test
// plays the module on the far end of a pseudo-terminal (ScriptedModule)
// with exact bytes and timing, and each behaviour has its expected
// outcome: the module's value, or a failure for the reason the trace
// names, within the bound.  Never a wrong value.
//
// The module's three sets all differ, so a reply taken for the wrong
// request shows as a wrong value.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/raw_line.h"

namespace {

namespace map = tolv::map;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using tolvtest::RawLine;
using tolvtest::ScriptedModule;
using tolvtest::Selector;
using tolvtest::TraceFile;
using Writes = std::vector<ScriptedModule::Write>;

constexpr int kUnit = 1;
constexpr int kOtherUnit = 7;
constexpr int kChannels = 16;
constexpr DWORD kPresent = 0xa5c3, kHigh = 0x5a00, kLow = 0x00a5;
constexpr milliseconds kBound = tolv::timing::kSilentModuleBound;

DWORD ValueOf(const Bytes& request) {
    const int block = request[2] << 8 | request[3];
    return block == map::kHighLatch ? kHigh : block == map::kLowLatch ? kLow : kPresent;
}

// The module's good reply: the inputs of the block asked for, or the
// clear's echo.
Bytes Good(const Bytes& request) {
    if (request[1] == map::kWriteSingleCoil) return request;
    const DWORD value = ValueOf(request);
    return tolvtest::Reply(kUnit, {map::kReadDiscreteInputs, 2, static_cast<std::uint8_t>(value & 0xFF),
                                   static_cast<std::uint8_t>(value >> 8)});
}

Bytes Refusal(const Bytes& request, std::uint8_t code) {
    return tolvtest::Reply(kUnit, {static_cast<std::uint8_t>(request[1] | map::kExceptionBit), code});
}

// A whole frame of another unit on the same line.
const Bytes kOtherUnitFrame = tolvtest::Reply(kOtherUnit, {map::kReadDiscreteInputs, 2, 0x12, 0x34});
const Bytes kNoise = {0x00, 0x55, 0xAA, 0x13};

Bytes Corrupted(Bytes frame) {
    frame[3] ^= 0x40;
    return frame;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ScriptedModule::Write At(int us, Bytes bytes) {
    return {microseconds(us), std::move(bytes)};
}

constexpr int kMs = 1000;

enum class Command { Read, Clear };

struct LineCase {
    const char* name;
    Command command;
    ScriptedModule::Answer module;
    bool ok;
    const char* reason;  // when it fails, as the trace words it
    int requests;        // sent for the command; 0: not counted
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

const LineCase kCases[] = {
    {"OtherUnitFirst", Command::Read,
     [](const Bytes& r, int) {
         return Writes{At(2 * kMs, kOtherUnitFrame), At(10 * kMs, Good(r))};
     },
     true, "", 1},
    {"OtherUnitGlued", Command::Read,
     [](const Bytes& r, int) { return Writes{At(2 * kMs, Joined(kOtherUnitFrame, Good(r)))}; }, true, "", 1},
    {"OtherUnitOnly", Command::Read, [](const Bytes&, int) { return Writes{At(2 * kMs, kOtherUnitFrame)}; },
     false, "wrong unit", 2},
    {"NoiseGlued", Command::Read,
     [](const Bytes& r, int) { return Writes{At(2 * kMs, Joined(kNoise, Good(r)))}; }, true, "", 1},
    {"NoiseThenGap", Command::Read,
     [](const Bytes& r, int) {
         return Writes{At(2 * kMs, kNoise), At(15 * kMs, Good(r))};
     },
     true, "", 1},
    {"NoiseGluedToClear", Command::Clear,
     [](const Bytes& r, int) { return Writes{At(2 * kMs, Joined(kNoise, Good(r)))}; }, true, "", 1},
    {"NoiseInsideThenGoodRetry", Command::Read,
     [](const Bytes& r, int i) { return Writes{At(2 * kMs, i == 0 ? Corrupted(Good(r)) : Good(r))}; }, true,
     "", 2},
    {"NoiseInsideEveryReply", Command::Read,
     [](const Bytes& r, int) { return Writes{At(2 * kMs, Corrupted(Good(r)))}; }, false, "bad CRC", 2},
    {"BadCrcThenGood", Command::Read,
     [](const Bytes& r, int) {
         return Writes{At(2 * kMs, Corrupted(Good(r))), At(12 * kMs, Good(r))};
     },
     true, "", 1},
    {"JunkAfterReply", Command::Read,
     [](const Bytes& r, int) { return Writes{At(2 * kMs, Joined(Good(r), kNoise))}; }, true, "", 1},
    {"FragmentsByteByByte", Command::Read,
     [](const Bytes& r, int) {
         Writes writes;
         Bytes reply = Good(r);
         for (std::size_t i = 0; i < reply.size(); ++i)
             writes.push_back(At(2 * kMs + static_cast<int>(i) * kMs, {reply[i]}));
         return writes;
     },
     true, "", 1},
    {"FragmentsAcrossAPause", Command::Read,
     [](const Bytes& r, int) {
         Bytes reply = Good(r);
         return Writes{At(2 * kMs, Bytes(reply.begin(), reply.begin() + 3)),
                       At(20 * kMs, Bytes(reply.begin() + 3, reply.end()))};
     },
     true, "", 1},
    {"Flood", Command::Read,
     [](const Bytes&, int i) {
         Writes writes;
         if (i == 0)
             for (int t = 0; t < 1500; ++t) writes.push_back(At(t * kMs, Bytes(16, 0x55)));
         return writes;
     },
     // "line does not fall silent", or "no reply" where the flood paused
     // for a frame silence (the test's writer is not a UART).
     false, "", 0},
    {"BusyThenGood", Command::Read,
     [](const Bytes& r, int i) {
         return Writes{At(2 * kMs, i < 2 ? Refusal(r, map::kServerBusy) : Good(r))};
     },
     true, "", 3},
    {"AcknowledgeThenGood", Command::Clear,
     [](const Bytes& r, int i) {
         return Writes{At(2 * kMs, i < 1 ? Refusal(r, map::kAcknowledge) : Good(r))};
     },
     true, "", 2},
    {"OtherException", Command::Read,
     [](const Bytes& r, int) { return Writes{At(2 * kMs, Refusal(r, map::kIllegalDataAddress))}; }, false,
     "exception 2 (illegal data address)", 1},
    {"OtherUnitsException", Command::Read,
     [](const Bytes& r, int) {
         return Writes{At(2 * kMs, tolvtest::Reply(kOtherUnit, {0x82, 0x02})), At(10 * kMs, Good(r))};
     },
     true, "", 1},
    {"Silent", Command::Clear, [](const Bytes&, int) { return Writes{}; }, false, "no reply", 2},
};

bool RunCommand(Command command, HANDLE port, DWORD* value) {
    if (command == Command::Read) return tolv_ReadDI(port, Selector(kUnit), kChannels, value);
    return tolv_ClearDILatch(port, kUnit);
}

class LineBehaviourTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineBehaviourTest, GivesTheValueOrFailsForItsReasonInTheBound) {
    const LineCase& c = GetParam();
    RawLine line;
    ASSERT_TRUE(line.Opened());
    TraceFile trace;
    ScriptedModule module(line, c.module);
    HANDLE port = uart_Open(tolvtest::ConnectionTo(line.SlavePath()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    DWORD value = tolvtest::kUntouched;
    auto start = steady_clock::now();
    EXPECT_EQ(RunCommand(c.command, port, &value), c.ok) << trace.Text();
    EXPECT_LT(steady_clock::now() - start, kBound);
    if (c.command == Command::Read) {
        EXPECT_EQ(value, c.ok ? kPresent : tolvtest::kUntouched);
    }
    const std::string operation = c.command == Command::Read ? "tolv_ReadDI: " : "tolv_ClearDILatch: ";
    if (!c.ok) {
        // The call's own failure is its last line; a retried call's
        // earlier lines give the same reason.
        std::string last;
        for (const std::string& l : trace.Lines())
            if (l.find(operation) != std::string::npos) last = l;
        EXPECT_NE(last.find(operation + c.reason), std::string::npos) << trace.Text();
        if (c.requests > 0) {
            EXPECT_EQ(trace.Count(operation), trace.Count(operation + c.reason)) << trace.Text();
        }
    }
    if (c.requests > 0) {
        EXPECT_EQ(static_cast<int>(module.Requests().size()), c.requests) << trace.Text();
    }
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, LineBehaviourTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// ---- Behaviours over several commands -------------------------------------

// A port on a scripted line, with the reads the program makes.
class ScriptedLineTest : public testing::Test {
protected:
    void Start(ScriptedModule::Answer answer) {
        ASSERT_TRUE(line_.Opened());
        module_ = std::make_unique<ScriptedModule>(line_, std::move(answer));
        Open();
    }
    void Open() {
        port_ = uart_Open(tolvtest::ConnectionTo(line_.SlavePath()).c_str());
        ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    }
    void Close() {
        uart_Close(port_);
        port_ = INVALID_HANDLE_VALUE;
    }
    void TearDown() override {
        if (port_ != INVALID_HANDLE_VALUE) uart_Close(port_);
        module_.reset();
    }

    // Reads block `kind` (0 present, 1 high, 2 low) and checks that the
    // call kept the bound and returned the block's own value if any.
    bool Read(int kind) {
        DWORD value = tolvtest::kUntouched;
        auto start = steady_clock::now();
        bool ok = kind == 0 ? tolv_ReadDI(port_, Selector(kUnit), kChannels, &value)
                            : tolv_ReadDILatch(port_, Selector(kUnit), kChannels,
                                               kind == 1 ? DI_LATCH_HIGH : DI_LATCH_LOW, &value);
        EXPECT_LT(steady_clock::now() - start, kBound) << "read " << kind;
        const DWORD expected = kind == 0 ? kPresent : kind == 1 ? kHigh : kLow;
        EXPECT_EQ(value, ok ? expected : tolvtest::kUntouched) << "read " << kind;
        return ok;
    }
    bool Clear() {
        auto start = steady_clock::now();
        bool ok = tolv_ClearDILatch(port_, kUnit);
        EXPECT_LT(steady_clock::now() - start, kBound);
        return ok;
    }

    RawLine line_;
    TraceFile trace_;
    std::unique_ptr<ScriptedModule> module_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

// Replies late by turns, each later than the one before it could still be
// told apart from: whatever succeeds is its own block's value.
TEST_F(ScriptedLineTest, LateRepliesByTurnsNeverGiveAWrongValue) {
    const int delays[] = {560, 600, 100};
    Start([&](const Bytes& r, int i) { return Writes{At(delays[i % 3] * kMs, Good(r))}; });
    int succeeded = 0;
    for (int i = 0; i < 12; ++i) succeeded += Read(i % 3);
    EXPECT_GT(succeeded, 0) << trace_.Text();
}

// Late once, then silent: the late reply is taken in the retry's window,
// every later call fails in the bound, and none takes the retry's reply.
TEST_F(ScriptedLineTest, LateThenSilent) {
    Start([](const Bytes& r, int i) {
        return i == 0 ? Writes{At(tolv::fixture::late::kInRetryWindowMs * kMs, Good(r))} : Writes{};
    });
    EXPECT_TRUE(Read(0));
    for (int kind : {1, 2, 0}) EXPECT_FALSE(Read(kind));
}

// A silent module's failed call, a close and straight away an open: the
// next call waits what the line still owes and keeps the bound, and with
// the module back it gets its value.
TEST_F(ScriptedLineTest, SecondOpenStraightAfterAFailedCall) {
    std::atomic<bool> answering{false};
    Start([&](const Bytes& r, int) { return answering ? Writes{At(2 * kMs, Good(r))} : Writes{}; });
    EXPECT_FALSE(Read(0));
    Close();
    Open();
    EXPECT_FALSE(Read(1));
    Close();
    answering = true;
    Open();
    EXPECT_TRUE(Read(2));
}

// Junk after every reply: each value is taken, and the junk is flushed
// before the next request.
TEST_F(ScriptedLineTest, JunkAfterEachReplyIsFlushed) {
    Start([](const Bytes& r, int) { return Writes{At(2 * kMs, Joined(Good(r), kNoise))}; });
    for (int kind : {0, 1, 2}) EXPECT_TRUE(Read(kind));
    EXPECT_TRUE(Clear());
    EXPECT_EQ(module_->Requests().size(), 4u);
}

// An adapter that echoes each request, then the module's reply.
Writes EchoThen(const Bytes& request, Writes after) {
    Writes writes{At(0, request)};
    writes.insert(writes.end(), after.begin(), after.end());
    return writes;
}

TEST_F(ScriptedLineTest, EchoIsLearnedByAReadAndTheClearTakesTheReplyAfterIt) {
    Start([](const Bytes& r, int) { return EchoThen(r, {At(5 * kMs, Good(r))}); });
    EXPECT_TRUE(Read(0));
    EXPECT_TRUE(Clear());
    EXPECT_TRUE(Read(1));
    EXPECT_EQ(module_->Requests().size(), 3u) << trace_.Text();
}

// Behind an echoing adapter a dead module gives a failed clear, never a
// success on the echo: once a read has learned the echo...
TEST_F(ScriptedLineTest, EchoLearnedWithADeadModuleFailsTheClear) {
    Start([](const Bytes& r, int) { return EchoThen(r, {}); });
    EXPECT_FALSE(Read(0));
    EXPECT_FALSE(Clear());
    EXPECT_EQ(trace_.Count("tolv_ClearDILatch: no reply"), 2) << trace_.Text();
}

// ... and from the first request on when TOLV_ECHO declares it.
class DeclaredEchoTest : public ScriptedLineTest {
protected:
    void SetUp() override { setenv("TOLV_ECHO", "1", 1); }
    void TearDown() override {
        ScriptedLineTest::TearDown();
        unsetenv("TOLV_ECHO");
    }
};

TEST_F(DeclaredEchoTest, TheClearTakesTheReplyAfterTheEcho) {
    Start([](const Bytes& r, int) { return EchoThen(r, {At(5 * kMs, Good(r))}); });
    EXPECT_TRUE(Clear());
    EXPECT_EQ(module_->Requests().size(), 1u);
}

TEST_F(DeclaredEchoTest, ADeadModuleFailsTheClear) {
    Start([](const Bytes& r, int) { return EchoThen(r, {}); });
    EXPECT_FALSE(Clear());
    EXPECT_EQ(trace_.Count("tolv_ClearDILatch: no reply"), 2) << trace_.Text();
}

// A signal every millisecond, as a program's own timer might send: the
// waits go on with the time left, so a late reply is still taken and a
// silent module still fails within the bound.
class PeriodicSignalTest : public ScriptedLineTest {
protected:
    static void OnAlarm(int) {}
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = OnAlarm;  // no SA_RESTART: every wait sees EINTR
        sigaction(SIGALRM, &action, &saved_);
        itimerval every{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    void TearDown() override {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &saved_, nullptr);
        ScriptedLineTest::TearDown();
    }
    struct sigaction saved_ {};
};

TEST_F(PeriodicSignalTest, ALateReplyIsStillTaken) {
    Start([](const Bytes& r, int) { return Writes{At(100 * kMs, Good(r))}; });
    EXPECT_TRUE(Read(0));
    EXPECT_TRUE(Clear());
}

TEST_F(PeriodicSignalTest, ASilentModuleStillFailsInTheBound) {
    Start([](const Bytes&, int) { return Writes{}; });
    EXPECT_FALSE(Read(0));
    EXPECT_EQ(trace_.Count("tolv_ReadDI: no reply"), 2) << trace_.Text();
}

}  // namespace
