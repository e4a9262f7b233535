// sim_test.cpp - dimodule-sim on its own: the register map it serves, the
// units it answers, the faults as bytes on the line, its commands, its
// pacing and its clean exit.  The test is the Modbus master here, writing
// frames to the simulator's line and reading what comes back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <orvane/version.h>
#include <tolvsdk/module_map.h>
#include <tolvsdk/raw_line_settings.h>
#include <tolvsdk/rtu_crc.h>
#include <tolvsdk/time_spec.h>

#include "support/emulation.h"
#include "support/fixtures.h"
#include "support/sim_process.h"

namespace {

namespace map = tolv::map;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using tolvtest::Reply;
using tolvtest::Request;
using tolvtest::SimProcess;

// The master's end of the simulator's line.
class Master {
public:
    explicit Master(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) tolv::SetRawLine(fd_);
    }
    ~Master() {
        if (fd_ >= 0) close(fd_);
    }
    bool Opened() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    bool Send(const Bytes& bytes) { return write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }
    // Up to `count` bytes, waiting at most `timeout` for them.
    Bytes Receive(std::size_t count, milliseconds timeout = milliseconds(3000)) {
        Bytes bytes;
        auto deadline = steady_clock::now() + timeout;
        while (bytes.size() < count) {
            int left = tolv::PollMsUntil(deadline);
            pollfd watch{fd_, POLLIN, 0};
            if (left <= 0 || poll(&watch, 1, left) <= 0) break;
            std::uint8_t chunk[256];
            ssize_t got = read(fd_, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
    // Bytes that are waiting now.
    Bytes Waiting() {
        Bytes bytes;
        std::uint8_t chunk[256];
        ssize_t got;
        while ((got = read(fd_, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        return bytes;
    }

private:
    int fd_ = -1;
};

Bytes WithCrc(Bytes frame) {
    frame.resize(frame.size() + 2);
    tolv::rtu::AppendCrc(frame.data(), frame.size() - 2);
    return frame;
}

// ---- The register map ------------------------------------------------------

struct MapCase {
    const char* what;
    Bytes request;
    Bytes reply;
};

void PrintTo(const MapCase& c, std::ostream* out) {
    *out << c.what;
}

// The module: 16 channels, inputs went from 0xa5c3 to 0x5ac3, so the high
// latch is 0x5a00 and the low latch 0xa500.
std::vector<MapCase> MapCases() {
    const std::uint8_t fc02 = map::kReadDiscreteInputs, fc05 = map::kWriteSingleCoil;
    return {
        {"present inputs", Request(1, fc02, 0x000, 16), Reply(1, {fc02, 2, 0xc3, 0x5a})},
        {"high latch", Request(1, fc02, 0x100, 16), Reply(1, {fc02, 2, 0x00, 0x5a})},
        {"low latch", Request(1, fc02, 0x200, 16), Reply(1, {fc02, 2, 0x00, 0xa5})},
        {"inputs 4 to 7", Request(1, fc02, 0x004, 4), Reply(1, {fc02, 1, 0x0c})},
        {"low latch 8 to 16", Request(1, fc02, 0x208, 8), Reply(1, {fc02, 1, 0xa5})},
        {"one input", Request(1, fc02, 0x00f, 1), Reply(1, {fc02, 1, 0x00})},
        {"past the channels", Request(1, fc02, 0x00f, 2), Reply(1, {0x82, 2})},
        {"more than the channels", Request(1, fc02, 0x000, 17), Reply(1, {0x82, 2})},
        {"outside every block", Request(1, fc02, 0x300, 1), Reply(1, {0x82, 2})},
        {"between blocks", Request(1, fc02, 0x0ff, 1), Reply(1, {0x82, 2})},
        {"count 0", Request(1, fc02, 0x000, 0), Reply(1, {0x82, 3})},
        {"count 2001", Request(1, fc02, 0x000, 2001), Reply(1, {0x82, 3})},
        {"coil OFF is echoed", Request(1, fc05, 0x100, 0x0000), Request(1, fc05, 0x100, 0x0000)},
        {"another coil", Request(1, fc05, 0x101, 0xff00), Reply(1, {0x85, 2})},
        {"a coil value that is neither", Request(1, fc05, 0x100, 0x1234), Reply(1, {0x85, 3})},
        {"read coils", Request(1, 0x01, 0x100, 1), Reply(1, {0x81, 1})},
        {"read holding registers", Request(1, 0x03, 0x000, 1), Reply(1, {0x83, 1})},
        {"write multiple coils", WithCrc({1, 0x0f, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01}), Reply(1, {0x8f, 1})},
        {"a function Modbus leaves open", WithCrc({1, 0x41, 0x12}), Reply(1, {0xc1, 1})},
    };
}

class MapTest : public testing::TestWithParam<MapCase> {};

TEST_P(MapTest, AnswersAsTheMapSays) {
    SimProcess sim({"--channels", "16", "--inputs", "0xa5c3"});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("inputs 0x5ac3"));
    Master master(sim.Path());
    ASSERT_TRUE(master.Opened());
    ASSERT_TRUE(master.Send(GetParam().request));
    EXPECT_EQ(master.Receive(GetParam().reply.size()), GetParam().reply);
    // A good module's reply ends where its frame does.
    ASSERT_TRUE(sim.Set("state"));
    EXPECT_TRUE(master.Waiting().empty());
    // Reading a latch does not change it.
    std::vector<std::string> state = sim.Command("state");
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(state[0], "unit 1 inputs 0x00005ac3 high 0x00005a00 low 0x0000a500");
}

INSTANTIATE_TEST_SUITE_P(Requests, MapTest, testing::ValuesIn(MapCases()));

TEST(Map, CoilOnClearsBothLatches) {
    SimProcess sim({"--channels", "8", "--inputs", "0x0f"});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("inputs 0xf0"));
    Master master(sim.Path());
    Bytes clear = Request(1, map::kWriteSingleCoil, map::kClearLatchesCoil, map::kCoilOn);
    ASSERT_TRUE(master.Send(clear));
    EXPECT_EQ(master.Receive(clear.size()), clear);
    EXPECT_EQ(sim.Command("state").front(), "unit 1 inputs 0x000000f0 high 0x00000000 low 0x00000000");
}

// Requests to other units get no reply at all.  Replies leave in order, so
// the first bytes back answering the unit-1 request sent after show that
// the one before got none.
TEST(Units, NoReplyToAUnitNotServed) {
    SimProcess sim({"--unit", "2", "--unit", "7"});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    ASSERT_TRUE(master.Send(Request(1, map::kReadDiscreteInputs, 0, 16)));
    ASSERT_TRUE(master.Send(Request(7, map::kReadDiscreteInputs, 0, 16)));
    Bytes reply = master.Receive(7);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[0], 7);
    ASSERT_TRUE(master.Send(Request(2, map::kReadDiscreteInputs, 0, 1)));
    EXPECT_EQ(master.Receive(6), Reply(2, {map::kReadDiscreteInputs, 1, 0x01}));
}

// A module hears only its own rate: a request from a master that set its
// end to another rate is garbage to it and gets no reply, and once the
// master's end is at the module's rate the same request is answered.
TEST(Units, HeardOnlyAtTheModulesRate) {
    SimProcess sim({"--baud", "19200"});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    ASSERT_TRUE(tolv::SetRawLine(master.Fd(), B9600));
    const Bytes read = Request(1, map::kReadDiscreteInputs, 0, 16);
    ASSERT_TRUE(master.Send(read));
    ASSERT_TRUE(sim.WaitForLog("at another baud rate, not heard", 1));
    ASSERT_TRUE(tolv::SetRawLine(master.Fd(), B19200));
    ASSERT_TRUE(master.Send(read));
    EXPECT_EQ(master.Receive(7), Reply(1, {map::kReadDiscreteInputs, 2, 0xc3, 0xa5}));
    EXPECT_EQ(sim.RequestsLogged(), 2);
    EXPECT_EQ(sim.CountInLog("not for a served unit"), 0);
}

// A broadcast clear reaches every module and is not answered.
TEST(Units, BroadcastWriteAppliedWithoutReply) {
    SimProcess sim({"--unit", "3", "--unit", "4", "--channels", "8", "--inputs", "0x0f"});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("inputs 0xf0"));
    Master master(sim.Path());
    ASSERT_TRUE(master.Send(Request(0, map::kWriteSingleCoil, map::kClearLatchesCoil, map::kCoilOn)));
    ASSERT_TRUE(master.Send(Request(0, map::kReadDiscreteInputs, 0, 8)));  // ignored
    ASSERT_TRUE(master.Send(Request(4, map::kReadDiscreteInputs, map::kHighLatch, 8)));
    EXPECT_EQ(master.Receive(6), Reply(4, {map::kReadDiscreteInputs, 1, 0x00}));
    std::vector<std::string> state = sim.Command("state");
    ASSERT_EQ(state.size(), 3u);
    EXPECT_EQ(state[0], "unit 3 inputs 0x000000f0 high 0x00000000 low 0x00000000");
    EXPECT_EQ(state[1], "unit 4 inputs 0x000000f0 high 0x00000000 low 0x00000000");
}

// ---- Framing ---------------------------------------------------------------

TEST(Framing, ARequestInPiecesIsOneRequest) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    Bytes request = Request(1, map::kReadDiscreteInputs, 0, 16);
    ASSERT_TRUE(master.Send(Bytes(request.begin(), request.begin() + 3)));
    ASSERT_TRUE(master.Send(Bytes(request.begin() + 3, request.end())));
    EXPECT_EQ(master.Receive(7), Reply(1, {map::kReadDiscreteInputs, 2, 0xc3, 0xa5}));
}

TEST(Framing, AFrameWithABadCrcIsDropped) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    Bytes bad = Request(1, map::kReadDiscreteInputs, map::kHighLatch, 16);
    bad.back() ^= 0x01;
    ASSERT_TRUE(master.Send(bad));
    ASSERT_TRUE(sim.WaitForLog("dropped: bad CRC"));
    ASSERT_TRUE(master.Send(Request(1, map::kReadDiscreteInputs, 0, 16)));
    EXPECT_EQ(master.Receive(7), Reply(1, {map::kReadDiscreteInputs, 2, 0xc3, 0xa5}));
}

// A unit and a CRC that matches it, with no function code between, are
// noise: no reply, not even an exception for "function 0x7e".  The reply
// to the good request after it is the first thing back.
TEST(Framing, ThreeBytesBetweenGapsAreDroppedUnanswered) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    const Bytes unitAndCrc = {0x01, 0x7e, 0x80};
    ASSERT_TRUE(tolv::rtu::CrcMatches(unitAndCrc.data(), unitAndCrc.size()));
    ASSERT_TRUE(master.Send(unitAndCrc));
    ASSERT_TRUE(sim.WaitForLog("dropped: incomplete frame of 3 bytes"));
    ASSERT_TRUE(master.Send(Request(1, map::kReadDiscreteInputs, 0, 16)));
    EXPECT_EQ(master.Receive(7), Reply(1, {map::kReadDiscreteInputs, 2, 0xc3, 0xa5}));
}

// ---- Faults, as bytes on the line ---------------------------------------------

struct FaultBytesCase {
    const char* fault;
    Bytes request;
    Bytes reply;  // exactly what comes back
};

void PrintTo(const FaultBytesCase& c, std::ostream* out) {
    *out << c.fault;
}

std::vector<FaultBytesCase> FaultBytesCases() {
    const std::uint8_t fc02 = map::kReadDiscreteInputs, fc05 = map::kWriteSingleCoil;
    Bytes good = Reply(1, {fc02, 2, 0xc3, 0xa5});
    Bytes badCrc = good;
    badCrc.back() ^= 0xff;
    Bytes junk = good;
    junk.insert(junk.end(), {0x00, 0x55, 0xaa});
    return {
        {"bad-crc", Request(1, fc02, 0, 16), badCrc},
        {"wrong-unit", Request(1, fc02, 0, 16), Reply(2, {fc02, 2, 0xc3, 0xa5})},
        {"short", Request(1, fc02, 0, 16), Bytes(good.begin(), good.end() - 2)},
        {"junk-after", Request(1, fc02, 0, 16), junk},
        {"exception:4", Request(1, fc02, 0, 16), Reply(1, {0x82, 4})},
        {"exception:4", Request(1, fc05, 0x100, 0xff00), Reply(1, {0x85, 4})},
        {"bad-echo", Request(1, fc05, 0x100, 0xff00), Request(1, fc05, 0x100, 0x0000)},
        {"bad-echo", Request(1, fc02, 0, 16), good},
    };
}

class FaultBytesTest : public testing::TestWithParam<FaultBytesCase> {};

TEST_P(FaultBytesTest, TheReplyIsBentAsTheFaultSays) {
    SimProcess sim({"--fault", GetParam().fault});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    ASSERT_TRUE(master.Send(GetParam().request));
    EXPECT_EQ(master.Receive(GetParam().reply.size()), GetParam().reply);
    ASSERT_TRUE(sim.Set("state"));
    EXPECT_TRUE(master.Waiting().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultBytesTest, testing::ValuesIn(FaultBytesCases()));

// Silent reads the request and never answers; set at run time, "fault
// none" makes it answer again.
TEST(Faults, SilentThenNoneAtRunTime) {
    SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.Set("fault silent"));
    Master master(sim.Path());
    ASSERT_TRUE(master.Send(Request(1, map::kReadDiscreteInputs, 0, 16)));
    ASSERT_TRUE(sim.WaitForLog("no reply (fault silent)"));
    ASSERT_TRUE(sim.Set("fault none"));
    ASSERT_TRUE(master.Send(Request(1, map::kReadDiscreteInputs, 0, 1)));
    EXPECT_EQ(master.Receive(6), Reply(1, {map::kReadDiscreteInputs, 1, 0x01}));
}

// Timing below is only ever a lower bound: the reply may come later on a
// busy machine, never sooner.
TEST(Faults, LateHoldsTheReply) {
    SimProcess sim({"--fault", "late:300"});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    auto start = steady_clock::now();
    ASSERT_TRUE(master.Send(Request(1, map::kReadDiscreteInputs, 0, 16)));
    ASSERT_EQ(master.Receive(7).size(), 7u);
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
}

// ---- The faults of a hostile line, timed on the wire ---------------------------

// Bytes as the master read them, each chunk with the time it came.
struct Heard {
    Bytes bytes;
    std::vector<std::pair<std::size_t, steady_clock::time_point>> chunks;  // offset, arrival

    // When the byte at `offset` came.
    steady_clock::time_point At(std::size_t offset) const {
        steady_clock::time_point when{};
        for (const auto& [start, arrival] : chunks)
            if (start <= offset) when = arrival;
        return when;
    }
    bool EndsWith(const Bytes& tail) const {
        return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
    }
};

// Reads until what came ends with `tail` or `timeout` passes.
Heard ListenFor(int fd, const Bytes& tail, milliseconds timeout = milliseconds(3000)) {
    Heard heard;
    auto deadline = steady_clock::now() + timeout;
    while (!heard.EndsWith(tail)) {
        int left = tolv::PollMsUntil(deadline);
        pollfd watch{fd, POLLIN, 0};
        if (left <= 0 || poll(&watch, 1, left) <= 0) break;
        std::uint8_t chunk[256];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) continue;
        heard.chunks.emplace_back(heard.bytes.size(), steady_clock::now());
        heard.bytes.insert(heard.bytes.end(), chunk, chunk + got);
    }
    return heard;
}

// What one read of the 16 present inputs (0xa5c3) gets back.
enum class Answer {
    good,              // the good reply, nothing else
    nothing,           // no byte at all
    busy,              // exception 6, nothing else
    echo,              // a copy of the request, nothing else
    echo_then_good,    // a copy of the request, then the good reply
    other_unit_first,  // unit 2's reply with the data inverted, the good reply gapMs later
    noise_first,       // 1 to 8 bytes, the good reply gapMs later (0: within a generous 50 ms)
    corrupted,         // the good reply's length, one byte changed, so the CRC is wrong
    late,              // the good reply, not sooner than gapMs
};

struct WireCase {
    const char* fault;
    int gapMs;
    std::vector<Answer> answers;  // one read after the other
};

void PrintTo(const WireCase& c, std::ostream* out) {
    *out << c.fault;
}

std::vector<WireCase> WireCases() {
    using A = Answer;
    return {
        {"other-unit-first:150", 150, {A::other_unit_first, A::other_unit_first}},
        {"other-unit-first:0", 0, {A::other_unit_first}},
        {"noise-first:150", 150, {A::noise_first, A::noise_first}},
        {"noise-first:0", 0, {A::noise_first, A::noise_first, A::noise_first}},
        {"noise:100", 0, {A::corrupted, A::corrupted, A::corrupted}},
        {"noise:0", 0, {A::good, A::good}},
        {"echo", 0, {A::echo, A::echo}},
        {"local-echo", 0, {A::echo_then_good, A::echo_then_good}},
        {"late-then-silent:200", 200, {A::late, A::nothing, A::nothing}},
        {"busy:2", 0, {A::busy, A::busy, A::good, A::good}},
        {"busy:0", 0, {A::good}},
    };
}

class WireTest : public testing::TestWithParam<WireCase> {};

TEST_P(WireTest, EachReadGetsWhatTheFaultSays) {
    const Answer first = GetParam().answers.front();
    if (GetParam().gapMs > 0 && (first == Answer::other_unit_first || first == Answer::noise_first) &&
        tolvtest::UnderEmulation())
        GTEST_SKIP()
            << "under qemu-user a read comes over 10 ms late, which shortens the gap between pieces seen";
    const std::uint8_t fc02 = map::kReadDiscreteInputs;
    const Bytes request = Request(1, fc02, 0, 16);
    const Bytes good = Reply(1, {fc02, 2, 0xc3, 0xa5});
    const Bytes otherUnit = Reply(2, {fc02, 2, 0x3c, 0x5a});
    const Bytes busy = Reply(1, {0x82, 6});
    // The gap between two pieces as the master reads them: the first one's
    // read may come a little after its arrival on a busy machine, which
    // shortens the gap seen; 10 ms covers that and still tells 150 from 0.
    const milliseconds gap(GetParam().gapMs), seenGap(std::max(0, GetParam().gapMs - 10));

    SimProcess sim({"--fault", GetParam().fault});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    int unanswered = 0;
    for (std::size_t read = 0; read < GetParam().answers.size(); ++read) {
        SCOPED_TRACE("read " + std::to_string(read + 1));
        const Answer answer = GetParam().answers[read];
        auto sent = steady_clock::now();
        ASSERT_TRUE(master.Send(request));
        switch (answer) {
            case Answer::good:
                EXPECT_EQ(master.Receive(good.size()), good);
                break;
            case Answer::nothing:
                ASSERT_TRUE(sim.WaitForLog("no reply (", ++unanswered));
                break;
            case Answer::busy:
                EXPECT_EQ(master.Receive(busy.size()), busy);
                break;
            case Answer::echo:
                EXPECT_EQ(master.Receive(request.size()), request);
                ASSERT_TRUE(sim.WaitForLog("no reply (", ++unanswered));
                break;
            case Answer::echo_then_good: {
                Bytes both = request;
                both.insert(both.end(), good.begin(), good.end());
                EXPECT_EQ(master.Receive(both.size()), both);
                break;
            }
            case Answer::other_unit_first: {
                Heard heard = ListenFor(master.Fd(), good);
                Bytes both = otherUnit;
                both.insert(both.end(), good.begin(), good.end());
                ASSERT_EQ(heard.bytes, both);
                EXPECT_GE(heard.At(otherUnit.size()) - heard.At(0), seenGap);
                break;
            }
            case Answer::noise_first: {
                Heard heard = ListenFor(master.Fd(), good);
                ASSERT_TRUE(heard.EndsWith(good));
                const std::size_t noise = heard.bytes.size() - good.size();
                EXPECT_GE(noise, 1u);
                EXPECT_LE(noise, 8u);
                auto between = heard.At(noise) - heard.At(0);
                if (gap.count() == 0)
                    EXPECT_LT(between, milliseconds(50));
                else
                    EXPECT_GE(between, seenGap);
                break;
            }
            case Answer::corrupted: {
                Bytes bent = master.Receive(good.size());
                ASSERT_EQ(bent.size(), good.size());
                int changed = 0;
                for (std::size_t i = 0; i < good.size(); ++i) changed += bent[i] != good[i];
                EXPECT_EQ(changed, 1);
                EXPECT_FALSE(tolv::rtu::CrcMatches(bent.data(), bent.size()));
                break;
            }
            case Answer::late:
                EXPECT_EQ(master.Receive(good.size()), good);
                EXPECT_GE(steady_clock::now() - sent, gap);
                break;
        }
        // Nothing more than the fault says.
        ASSERT_TRUE(sim.Set("state"));
        EXPECT_TRUE(master.Waiting().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, WireTest, testing::ValuesIn(WireCases()));

// An echoing adapter echoes what is not for its module too.
TEST(Faults, EchoCopiesRequestsForAnyUnit) {
    SimProcess sim({"--fault", "echo"});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    Bytes toUnit9 = Request(9, map::kReadDiscreteInputs, 0, 16);
    Bytes broadcast = Request(0, map::kWriteSingleCoil, map::kClearLatchesCoil, map::kCoilOn);
    ASSERT_TRUE(master.Send(toUnit9));
    EXPECT_EQ(master.Receive(toUnit9.size()), toUnit9);
    ASSERT_TRUE(master.Send(broadcast));
    EXPECT_EQ(master.Receive(broadcast.size()), broadcast);
}

// The faults garble draws, one per read, in the order of the reads, as
// the simulator logs them.
std::vector<std::string> GarbleDraws(const std::string& seed, int reads) {
    SimProcess sim({"--fault", "garble:" + seed});
    if (!sim.Started()) return {};
    Master master(sim.Path());
    const std::string mark = "reply (fault garble:" + seed + ": ";
    for (int read = 1; read <= reads; ++read) {
        // A request to a unit not served answers nothing but shows when the
        // one before it was taken; its log line comes after the draw.
        master.Send(Request(1, map::kReadDiscreteInputs, 0, 16));
        master.Send(Request(9, map::kReadDiscreteInputs, 0, 1));
        if (!sim.WaitForLog("(not for a served unit)", read)) return {};
    }
    std::vector<std::string> draws;
    std::istringstream log(sim.Log());
    std::string line;
    while (std::getline(log, line)) {
        std::size_t at = line.find(mark);
        if (at != std::string::npos) draws.push_back(line.substr(at + mark.size()));
    }
    return draws;
}

// The same seed draws the same faults; the mix holds good replies and
// several kinds of faults.
TEST(Faults, GarbleDrawsASeededMix) {
    const int reads = 40;
    std::vector<std::string> first = GarbleDraws("11", reads);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(reads));
    EXPECT_EQ(GarbleDraws("11", reads), first);
    EXPECT_NE(GarbleDraws("12", reads), first);
    std::set<std::string> kinds;
    for (const std::string& draw : first) kinds.insert(draw.substr(0, draw.find(':')));
    EXPECT_EQ(kinds.count("none)"), 1u) << testing::PrintToString(first);
    EXPECT_GE(kinds.size(), 5u) << testing::PrintToString(first);
}

// --pace at 1200 baud: 8 request and 7 reply characters of 10 bits
// (125 ms) and the silence of 3.5 characters between them (29.2 ms).
TEST(Pace, HoldsTheReplyForTheLineTime) {
    SimProcess sim({"--pace", "--baud", "1200"});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    auto start = steady_clock::now();
    ASSERT_TRUE(master.Send(Request(1, map::kReadDiscreteInputs, 0, 16)));
    ASSERT_EQ(master.Receive(7).size(), 7u);
    EXPECT_GE(steady_clock::now() - start, milliseconds(154));
}

// ---- Commands, options, exit ----------------------------------------------------

TEST(Commands, AnswerEachLine) {
    SimProcess sim({"--unit", "5", "--channels", "4", "--inputs", "0x3"});
    ASSERT_TRUE(sim.Started());
    EXPECT_EQ(sim.Command("inputs 0x1c"), std::vector<std::string>{"ok inputs 0x0000001c"});
    EXPECT_EQ(
        sim.Command("state"),
        (std::vector<std::string>{"unit 5 inputs 0x0000000c high 0x0000000c low 0x00000003", "ok state"}));
    EXPECT_EQ(sim.Command("fault late:20"), std::vector<std::string>{"ok fault late:20"});
    EXPECT_EQ(sim.Command("fault exception:0").back().rfind("error", 0), 0u);
    EXPECT_EQ(sim.Command("fault sometimes").back().rfind("error", 0), 0u);
    EXPECT_EQ(sim.Command("inputs zz").back().rfind("error", 0), 0u);
    EXPECT_EQ(sim.Command("reboot").back().rfind("error", 0), 0u);
}

TEST(Exit, TheLinkIsMadeAndRemovedAndTheExitIsClean) {
    for (int signal : {SIGTERM, SIGINT}) {
        std::string link =
            "/tmp/dimodule-sim-link-" + std::to_string(getpid()) + "-" + std::to_string(signal);
        SimProcess sim({"--link", link});
        ASSERT_TRUE(sim.Started());
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(sim.Path(), target);
        int status = sim.Stop(signal);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        struct stat info {};
        EXPECT_NE(lstat(link.c_str(), &info), 0);
    }
}

TEST(Exit, ABadCommandLineExitsWithTwo) {
    for (const char* bad : {"--channels=40", "--channels", "--unit", "--fault", "--pattern", "--inputs"}) {
        std::vector<std::string> arguments{bad};
        if (std::string(bad) == "--channels")
            arguments.push_back("33");
        else if (std::string(bad) == "--unit")
            arguments.push_back("0");
        else if (std::string(bad) == "--fault")
            arguments.push_back("late:");
        else if (std::string(bad) == "--pattern")
            arguments.push_back("zigzag");
        else if (std::string(bad) == "--inputs")
            arguments.push_back("0x1g");
        SimProcess sim(arguments);
        EXPECT_FALSE(sim.Started()) << bad;
        int status = sim.Stop(SIGTERM);
        ASSERT_TRUE(WIFEXITED(status)) << bad;
        EXPECT_EQ(WEXITSTATUS(status), 2) << bad;
        // One line on stderr says why.
        std::string said = sim.Log();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.rfind("dimodule-sim: ", 0), 0u) << said;
    }
}

// --help and --version answer on stdout and exit 0, without opening a line.
TEST(Exit, HelpAndVersionOnStdout) {
    struct Case {
        const char* option;
        std::string first;  // the first line of stdout
    };
    for (const Case& c : {Case{"--help", "usage: dimodule-sim [options]"},
                          Case{"--version", std::string("dimodule-sim ") + ORVANE_VERSION}}) {
        SimProcess sim({c.option});
        EXPECT_EQ(sim.FirstLine(), c.first) << c.option;
        int status = sim.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.option;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.option;
        EXPECT_EQ(sim.Log(), "") << c.option;
    }
}

TEST(Verbose, EachRequestIsLoggedWithATimeStamp) {
    SimProcess sim({"--unit", "3"});
    ASSERT_TRUE(sim.Started());
    Master master(sim.Path());
    ASSERT_TRUE(master.Send(Request(3, map::kReadDiscreteInputs, 0, 16)));
    ASSERT_TRUE(master.Send(Request(9, map::kReadDiscreteInputs, 0, 16)));
    ASSERT_EQ(master.Receive(7).size(), 7u);
    ASSERT_TRUE(sim.WaitForLog("(not for a served unit)"));
    std::string log = sim.Log();
    EXPECT_EQ(sim.RequestsLogged(), 2) << log;
    EXPECT_NE(log.find(" rx 03 02 00 00 00 10 "), std::string::npos) << log;
    EXPECT_NE(log.find(" rx 09 02 00 00 00 10 "), std::string::npos) << log;
    EXPECT_NE(log.find("(not for a served unit)"), std::string::npos) << log;
    EXPECT_EQ(log[2], ':');
    EXPECT_EQ(log[8], '.');
}

}  // namespace
