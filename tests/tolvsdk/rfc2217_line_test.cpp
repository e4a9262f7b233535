// rfc2217_line_test.cpp - RFC 2217 lines (rfc2217://HOST:PORT): the module
// behind Debian's ser2net in telnet(rfc2217) mode in front of dimodule-sim's
// pseudo-terminal, and device servers of the tests' own that refuse a rate
// or the framing, leave acknowledgements out, or put telnet commands and
// doubled 0xFF bytes in the middle of a reply split into single bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_fixture.h>
#include <tolvsdk/module_map.h>

#include "support/fixtures.h"
#include "support/net_peers.h"
#include "support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvtest::Selector;
using tolvtest::TcpPeer;
using Bytes = std::vector<std::uint8_t>;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;
constexpr auto kBound = tolv::timing::kSilentModuleBound;

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WILL = 251, SB = 250, SE = 240, NOP = 241;
constexpr std::uint8_t kComPort = 44;

#define REQUIRE_SER2NET()                                                                \
    do {                                                                                 \
        if (!tolvtest::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed"; \
    } while (0)

struct Through {
    const char* inputs;
    DWORD value;
};

// 0xFFFF puts two 0xFF bytes in the reply, doubled by the server on the
// way and undoubled by the library; the clear's request holds one (ON is
// 0xFF00), doubled by the library.
TEST(Rfc2217ThroughSer2net, ReadsAndClearsWithFfBytesBothWays) {
    TOLVTEST_REQUIRE_LOOPBACK();
    REQUIRE_SER2NET();
    for (const Through& t : {Through{"0xa5c3", 0xA5C3}, Through{"0xffff", 0xFFFF}}) {
        tolvtest::SimProcess sim({"--inputs", t.inputs});
        ASSERT_TRUE(sim.Started());
        tolvtest::Ser2net server(sim.Path(), tolvtest::Ser2net::Mode::Rfc2217);
        ASSERT_TRUE(server.Started());
        HANDLE port = uart_Open((server.Url() + ",9600").c_str());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
        DWORD value = tolvtest::kUntouched;
        EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
        EXPECT_EQ(value, t.value);
        EXPECT_TRUE(tolv_ClearDILatch(port, kUnit)) << tolvtest::LastReason();
        EXPECT_EQ(uart_Close(port), TRUE);
    }
}

// The simulator hears only a master at its own rate: at 4800 the server's
// line is set to 4800, and the module at 9600 stays silent.
TEST(Rfc2217ThroughSer2net, TheServersLineTakesTheRate) {
    TOLVTEST_REQUIRE_LOOPBACK();
    REQUIRE_SER2NET();
    tolvtest::SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    tolvtest::Ser2net server(sim.Path(), tolvtest::Ser2net::Mode::Rfc2217);
    ASSERT_TRUE(server.Started());
    HANDLE port = uart_Open((server.Url() + ",4800").c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = tolvtest::kUntouched;
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    EXPECT_EQ(tolvtest::LastReason(), "unit 1: no reply at 4800 baud");
    EXPECT_EQ(uart_Close(port), TRUE);
}

// ---- device servers of the tests' own ----------------------------------------

// How a server of the tests' own behaves.
struct Behaviour {
    bool comPort = true;      // agrees to COM-PORT-OPTION
    std::uint32_t rate = 0;   // the rate it says it set; 0: the one asked
    std::uint8_t parity = 0;  // the parity it says it set; 0: the one asked
    bool acksControlAndPurge = true;
    bool commandsInData = false;     // telnet commands between the reply's bytes
    std::size_t segment = 0;         // the reply in segments this long (0: whole)
    const char* greeting = nullptr;  // said on connecting, then it closes
    bool mute = false;               // reads everything, answers nothing (a raw TCP port)
};

// The server side of the telnet stream: answers the negotiation as
// `behaviour` says and the module's requests with the fixture's inputs.
class TelnetServer {
public:
    TelnetServer(int fd, const Behaviour& behaviour) : fd_(fd), b_(behaviour) {}

    void Run() {
        if (b_.greeting != nullptr) {
            const std::string text = b_.greeting;
            send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            return;
        }
        for (;;) {
            Bytes in = tolvtest::ReadRequest(fd_, 1);
            if (in.empty()) return;
            if (!b_.mute) Take(in[0]);
        }
    }

private:
    // A small telnet reader: data, IAC, a negotiation's option, a
    // subnegotiation and an IAC inside it.
    enum class State { Data, Iac, Option, Sub, SubIac };

    void Take(std::uint8_t byte) {
        switch (state_) {
            case State::Data:
                if (byte == IAC)
                    state_ = State::Iac;
                else
                    Data(byte);
                break;
            case State::Iac:
                state_ = State::Data;
                if (byte == IAC) Data(byte);
                if (byte == SB) {
                    sub_.clear();
                    state_ = State::Sub;
                }
                if (byte >= WILL && byte <= DONT) {
                    verb_ = byte;
                    state_ = State::Option;
                }
                break;
            case State::Option:
                if (verb_ == WILL && byte == kComPort)
                    Send({IAC, static_cast<std::uint8_t>(b_.comPort ? DO : DONT), kComPort});
                state_ = State::Data;
                break;
            case State::Sub:
                if (byte == IAC)
                    state_ = State::SubIac;
                else
                    sub_.push_back(byte);
                break;
            case State::SubIac:
                if (byte == SE) {
                    Subnegotiation();
                    state_ = State::Data;
                } else {
                    sub_.push_back(byte);
                    state_ = State::Sub;
                }
                break;
        }
    }

    void Subnegotiation() {
        if (sub_.size() < 3 || sub_[0] != kComPort) return;
        Bytes value(sub_.begin() + 2, sub_.end());
        const std::uint8_t command = sub_[1];
        if (command == 1 && b_.rate != 0)
            value = {static_cast<std::uint8_t>(b_.rate >> 24), static_cast<std::uint8_t>(b_.rate >> 16),
                     static_cast<std::uint8_t>(b_.rate >> 8), static_cast<std::uint8_t>(b_.rate)};
        if (command == 3 && b_.parity != 0) value = {b_.parity};
        if ((command == 5 || command == 12) && !b_.acksControlAndPurge) return;
        Bytes reply = value;
        reply.insert(reply.begin(), {IAC, SB, kComPort, static_cast<std::uint8_t>(command + 100)});
        reply.push_back(IAC);
        reply.push_back(SE);
        Send(reply);
    }

    void Data(std::uint8_t byte) {
        request_.push_back(byte);
        if (request_.size() < 8) return;
        Bytes answer;
        for (std::uint8_t c : tolvtest::ModuleAnswer(request_, 0xFFFF)) {
            answer.push_back(c);
            if (c == IAC) answer.push_back(IAC);
            if (b_.commandsInData)
                answer.insert(answer.end(), {IAC, NOP, IAC, WILL, 1, IAC, SB, kComPort, 106, 0x60, IAC, SE});
        }
        request_.clear();
        tolvtest::WriteSegments(fd_, answer, b_.segment);
    }

    void Send(const Bytes& bytes) { tolvtest::WriteSegments(fd_, bytes); }

    int fd_;
    Behaviour b_;
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Bytes sub_;
    Bytes request_;
};

struct ServerCase {
    const char* name;
    Behaviour behaviour;
    bool opens;
    const char* reason;  // the open's, after PORT
};

void PrintTo(const ServerCase& c, std::ostream* out) {
    *out << c.name;
}

Behaviour With(void (*change)(Behaviour&)) {
    Behaviour b;
    change(b);
    return b;
}

const ServerCase kServers[] = {
    {"a_server_that_does_everything", Behaviour{}, true, ""},
    {"purge_and_flow_control_left_unacknowledged", With([](Behaviour& b) { b.acksControlAndPurge = false; }),
     true, ""},
    {"commands_and_doubled_ff_in_a_reply_of_single_bytes", With([](Behaviour& b) {
         b.commandsInData = true;
         b.segment = 1;
     }),
     true, ""},
    {"the_rate_refused", With([](Behaviour& b) { b.rate = 4800; }), false,
     ": the device server refused the line settings (9600 baud, it set 4800)"},
    {"the_framing_refused", With([](Behaviour& b) { b.parity = 3; }), false,
     ": the device server refused the line settings (no parity)"},
    {"no_com_port_control", With([](Behaviour& b) { b.comPort = false; }), false,
     ": the device server refused the line settings (no COM Port Control)"},
    {"a_raw_port_that_answers_no_negotiation", With([](Behaviour& b) { b.mute = true; }), false,
     ": the device server refused the line settings (no answer to COM Port Control)"},
    {"in_use_by_another_client", With([](Behaviour& b) { b.greeting = "Port already in use\r\n"; }), false,
     ": the server is in use by another client (\"Port already in use\")"},
};

class Rfc2217ServerTest : public testing::TestWithParam<ServerCase> {};

TEST_P(Rfc2217ServerTest, OpensAndReadsOrRefusesWithItsReason) {
    TOLVTEST_REQUIRE_LOOPBACK();
    const ServerCase& c = GetParam();
    TcpPeer peer([&c](int fd) { TelnetServer(fd, c.behaviour).Run(); });
    const std::string line = "rfc2217://" + tolvtest::HostPort("127.0.0.1", peer.Port());

    const Clock::time_point start = Clock::now();
    HANDLE port = uart_Open((line + ",9600").c_str());
    EXPECT_LT(Clock::now() - start, kBound);
    if (!c.opens) {
        EXPECT_EQ(port, INVALID_HANDLE_VALUE);
        EXPECT_EQ(tolvtest::LastReason(), line + c.reason);
        return;
    }
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_EQ(value, 0xFFFFu);
    EXPECT_TRUE(tolv_ClearDILatch(port, kUnit)) << tolvtest::LastReason();
    EXPECT_EQ(uart_Close(port), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Servers, Rfc2217ServerTest, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

}  // namespace
