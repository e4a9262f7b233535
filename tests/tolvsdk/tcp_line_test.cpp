// tcp_line_test.cpp - raw TCP lines (socket://HOST:PORT): the module
// behind Debian's ser2net, a real device server, in front of dimodule-sim's
// pseudo-terminal; and the hostile cases against a peer of the tests' own
// that splits, glues, stalls, refuses and closes.  A case gives the right
// value or a failure with its reason, never a wrong value, and every call
// returns within the bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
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

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;
constexpr std::uint32_t kInputs = tolv::fixture::kInputs;
// Upper limit for the calls the tests time: they take a steady clock reading just before the call
// and compare the elapsed time with this.
constexpr auto kBound = tolv::timing::kSilentModuleBound;

std::string Url(std::uint16_t port, const std::string& host = "127.0.0.1") {
    return "socket://" + tolvtest::HostPort(host, port) + ",9600";
}

// Answers every request of a connection as the module would, through `send`.
void AnswerAll(int fd, const std::function<void(int, const std::vector<std::uint8_t>&)>& send) {
    for (;;) {
        std::vector<std::uint8_t> request = tolvtest::ReadRequest(fd);
        // An empty request means there is nothing more to serve, and is the only way out of the
        // loop.
        if (request.empty()) return;
        send(fd, tolvtest::ModuleAnswer(request, kInputs));
    }
}

TEST(RawTcpThroughSer2net, ReadsAndClearsTheModule) {
    TOLVTEST_REQUIRE_LOOPBACK();
    if (!tolvtest::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed";
    // The simulator is declared before the server, so it is destroyed after it and its
    // pseudo-terminal outlives the ser2net that uses it.
    tolvtest::SimProcess sim({});
    ASSERT_TRUE(sim.Started());
    tolvtest::Ser2net server(sim.Path(), tolvtest::Ser2net::Mode::Raw);
    ASSERT_TRUE(server.Started());

    HANDLE port = uart_Open((server.Url() + ",9600").c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_EQ(value, kInputs);
    EXPECT_TRUE(tolv_ClearDILatch(port, kUnit)) << tolvtest::LastReason();
    // The failed read must leave the handle usable: the close below still has to return TRUE.
    EXPECT_FALSE(tolv_ReadDI(port, Selector(tolv::fixture::kAbsentUnit), kChannels, &value));
    EXPECT_EQ(tolvtest::LastReason(), "unit 9: no reply at 9600 baud");
    EXPECT_EQ(uart_Close(port), TRUE);
}

TEST(RawTcpThroughSer2net, AComNameMappedToTheServerReachesIt) {
    TOLVTEST_REQUIRE_LOOPBACK();
    if (!tolvtest::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed";
    tolvtest::SimProcess sim({"--inputs", "0x1234"});
    ASSERT_TRUE(sim.Started());
    tolvtest::Ser2net server(sim.Path(), tolvtest::Ser2net::Mode::Raw);
    ASSERT_TRUE(server.Started());
    // The variable holds the URL without a baud rate, which comes from the "COM7:,9600" string
    // instead. It must be set before uart_Open, and is removed ahead of the ASSERT, since a fatal
    // failure returns from the test and would leave it set for later tests in this process.
    setenv("TOLV_COM7", server.Url().c_str(), 1);

    HANDLE port = uart_Open("COM7:,9600");
    unsetenv("TOLV_COM7");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_HIGH, &value))
        << tolvtest::LastReason();
    EXPECT_EQ(uart_Close(port), TRUE);
}

// ---- hostile peers ---------------------------------------------------------

struct HostileCase {
    // Also the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    TcpPeer::Serve serve;
    // When this is false the test returns after checking the failed open, and `reads` is not
    // looked at.
    bool opens;
    bool reads;
    const char* reason;  // the operator's reason after a failure, with PORT for the port
};

std::vector<std::uint8_t> Glued(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const HostileCase kHostile[] = {
    {"split_into_single_bytes",
     [](int fd) {
         AnswerAll(fd,
                   [](int f, const std::vector<std::uint8_t>& a) { tolvtest::WriteSegments(f, a, 1, 5); });
     },
     true, true, ""},
    {"stalled_200_ms_mid_reply",
     [](int fd) {
         // Four bytes arrive and the rest follows after the pause, so a reader that took a short
         // gap for the end of the reply would fail here.
         AnswerAll(fd,
                   [](int f, const std::vector<std::uint8_t>& a) { tolvtest::WriteSegments(f, a, 4, 200); });
     },
     true, true, ""},
    {"glued_to_another_units_frame_and_noise",
     [](int fd) {
         AnswerAll(fd, [](int f, const std::vector<std::uint8_t>& a) {
             // Unit 7's frame comes first, then three stray bytes, then the real answer. Taking
             // the first frame, or giving up at the noise, would miss the value expected from
             // kUnit.
             std::vector<std::uint8_t> other = tolvtest::Reply(7, {0x02, 0x02, 0x11, 0x22});
             tolvtest::WriteSegments(f, Glued(Glued(other, {0x5A, 0x00, 0xFF}), a));
         });
     },
     true, true, ""},
    {"stale_reply_held_from_an_earlier_connection",
     [](int fd) {
         // This reply carries the right unit number but is sent before any request, so the address
         // cannot give it away. Were it taken as the answer to the first read, the value would be
         // its 0x11 0x11 and not kInputs.
         tolvtest::WriteSegments(fd, tolvtest::Reply(kUnit, {0x02, 0x02, 0x11, 0x11}));
         AnswerAll(fd, [](int f, const std::vector<std::uint8_t>& a) { tolvtest::WriteSegments(f, a); });
     },
     true, true, ""},
    {"in_use_by_another_client",
     [](int fd) {
         const std::string text = "Port already in use\r\n";
         // MSG_NOSIGNAL turns a write to a client that has already gone into an error return; a
         // SIGPIPE would end the whole test process.
         send(fd, text.data(), text.size(), MSG_NOSIGNAL);
     },
     false, false, "PORT: the server is in use by another client (\"Port already in use\")"},
    {"silent",
     [](int fd) {
         // Requests are read and dropped until the connection ends. Returning sooner would close
         // the connection and turn this into the case below.
         while (!tolvtest::ReadRequest(fd).empty()) {
         }
     },
     true, false, "unit 1: no reply at 9600 baud"},
    {"closes_after_the_request", [](int fd) { tolvtest::ReadRequest(fd); }, true, false,
     "PORT: the server closed the connection"},
    {"closes_mid_reply",
     [](int fd) {
         std::vector<std::uint8_t> answer = tolvtest::ModuleAnswer(tolvtest::ReadRequest(fd), kInputs);
         // The reply is cut to its first three bytes before the close, so the library holds the
         // start of an answer and must still report the close, not a value.
         answer.resize(3);
         tolvtest::WriteSegments(fd, answer);
     },
     true, false, "PORT: the server closed the connection"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileTest : public testing::TestWithParam<HostileCase> {};

// The port is known only at run time, so the table holds a placeholder. Here `port` is the whole
// line name, not just the number; a reason without the placeholder, such as "unit 1: no reply at
// 9600 baud", comes back unchanged.
std::string WithPort(std::string reason, const std::string& port) {
    const std::size_t at = reason.find("PORT");
    if (at != std::string::npos) reason.replace(at, 4, port);
    return reason;
}

TEST_P(HostileTest, GivesTheRightValueOrAFailureWithItsReason) {
    TOLVTEST_REQUIRE_LOOPBACK();
    const HostileCase& c = GetParam();
    TcpPeer peer(c.serve);
    const std::string url = Url(peer.Port());
    const std::string line = url.substr(0, url.rfind(','));

    const Clock::time_point start = Clock::now();
    HANDLE port = uart_Open(url.c_str());
    EXPECT_LT(Clock::now() - start, kBound);
    if (!c.opens) {
        EXPECT_EQ(port, INVALID_HANDLE_VALUE);
        EXPECT_EQ(tolvtest::LastReason(), WithPort(c.reason, line));
        return;
    }
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    // The second read shows that nothing left over from the first exchange is taken for its
    // answer. A case that fails stops after one read.
    for (int i = 0; i < 2; ++i) {
        DWORD value = tolvtest::kUntouched;
        const Clock::time_point called = Clock::now();
        const bool ok = tolv_ReadDI(port, Selector(kUnit), kChannels, &value);
        EXPECT_LT(Clock::now() - called, kBound);
        EXPECT_EQ(ok, c.reads) << tolvtest::LastReason();
        if (ok) {
            EXPECT_EQ(value, kInputs);
        } else {
            // A failed read must not touch the caller's variable, so it still holds the marker
            // stored before the call.
            EXPECT_EQ(value, tolvtest::kUntouched);
            EXPECT_EQ(tolvtest::LastReason(), WithPort(c.reason, line));
            break;
        }
    }
    EXPECT_EQ(uart_Close(port), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Peers, HostileTest, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(RawTcpOpen, ARefusedConnectionIsNamed) {
    TOLVTEST_REQUIRE_LOOPBACK();
    // With no listener on the port the kernel rejects the connection at once, unlike the next
    // test, where the attempt goes unanswered.
    const std::uint16_t free = tolvtest::FreeTcpPort();
    const std::string url = Url(free);
    EXPECT_EQ(uart_Open(url.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(tolvtest::LastReason(), url.substr(0, url.rfind(',')) + ": connection refused");
}

// A server whose accept queue is full drops the connection's SYN: nothing
// comes back, and the open gives up within the bound.
TEST(RawTcpOpen, AServerThatNeverAnswersTheConnectionFailsWithinTheBound) {
    TOLVTEST_REQUIRE_LOOPBACK();
    TcpPeer peer([](int) {}, "127.0.0.1", 0);
    // Accepting must stop before the fillers connect, or the peer would take them off the queue
    // and it would never stay full.
    peer.StopAccepting();
    // The first filler fills the accept queue (it holds one connection
    // more than the backlog); the second is left waiting, as ours will be.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because the second connect would otherwise hang here. The result of
        // connect is not checked: a connection still in progress is reported as an error too.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(peer.Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // A non-blocking connect shows its completion as writability. Only the first filler is waited
    // for, as the second is meant to stay pending.
    pollfd first{fillers[0], POLLOUT, 0};
    ASSERT_EQ(poll(&first, 1, 5000), 1);  // connected: the queue is full

    const std::string url = Url(peer.Port());
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(uart_Open(url.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_EQ(tolvtest::LastReason(), url.substr(0, url.rfind(',')) + ": no answer to the connection");
    // The fillers stay open until now so that the queue is full for the whole of the timed open.
    for (int fd : fillers) close(fd);
}

TEST(RawTcpOpen, AnIpv6LiteralInBracketsReachesItsServer) {
    if (!tolvtest::LoopbackWorks("::1")) GTEST_SKIP() << "no IPv6 loopback here";
    TcpPeer peer(
        [](int fd) {
            AnswerAll(fd, [](int f, const std::vector<std::uint8_t>& a) { tolvtest::WriteSegments(f, a); });
        },
        "::1");
    HANDLE port = uart_Open(Url(peer.Port(), "::1").c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = 0;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_EQ(value, kInputs);
    EXPECT_EQ(uart_Close(port), TRUE);
}

// A name from /etc/hosts: each of its addresses is tried in turn, so a
// server on 127.0.0.1 alone is reached even when ::1 comes first.
TEST(RawTcpOpen, AHostNameReachesItsServer) {
    TOLVTEST_REQUIRE_LOOPBACK();
    TcpPeer peer([](int fd) {
        AnswerAll(fd, [](int f, const std::vector<std::uint8_t>& a) { tolvtest::WriteSegments(f, a); });
    });
    HANDLE port = uart_Open(("socket://localhost:" + std::to_string(peer.Port()) + ",9600").c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = 0;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_EQ(value, kInputs);
    EXPECT_EQ(uart_Close(port), TRUE);
}

// F_GETFD succeeds only on an open descriptor, which makes this a list of those below 1024. It is
// in ascending order, so two lists can be compared directly.
std::vector<int> Descriptors() {
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) fds.push_back(fd);
    return fds;
}

// The port at the far end of an IPv4 connection, or -1 for a descriptor that is not a connected
// socket; -1 matches no real port.
int PeerPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    return ntohs(address.sin_port);
}

// The socket is the library's alone: close-on-exec, so that a child the
// program starts does not inherit it; TCP_NODELAY, so that a request goes
// out at once; and a server gone away is a reason, not a SIGPIPE.
TEST(RawTcpOpen, TheSocketIsCloseOnExecWithoutDelayAndAClosedServerRaisesNoSignal) {
    TOLVTEST_REQUIRE_LOOPBACK();
    TcpPeer peer([](int fd) { tolvtest::ReadRequest(fd); });
    // Taken once the peer exists, so that its listening socket does not count as new.
    const std::vector<int> before = Descriptors();
    HANDLE port = uart_Open(Url(peer.Port()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    // The library's socket, not the peer's end of it in this process.
    std::vector<int> added;
    // Both ends of the connection are in this process. The library's end has the server's port as
    // its remote port, while the accepted end has the client's own port there, so the comparison
    // keeps only the first.
    for (int fd : Descriptors())
        if (std::find(before.begin(), before.end(), fd) == before.end() && PeerPort(fd) == peer.Port())
            added.push_back(fd);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(fcntl(added[0], F_GETFD) & FD_CLOEXEC, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(getsockopt(added[0], IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);

    // Under the default action a SIGPIPE ends the process, so a write that raised one could not
    // pass unnoticed.
    signal(SIGPIPE, SIG_DFL);
    // The peer reads one request and leaves. The first call meets the close while waiting for its
    // answer, the later ones use a connection already closed, and the reason must be the same each
    // time.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(tolv_ClearDILatch(port, kUnit));
        EXPECT_EQ(tolvtest::LastReason(), "socket://" + tolvtest::HostPort("127.0.0.1", peer.Port()) +
                                              ": the server closed the connection");
    }
    EXPECT_EQ(uart_Close(port), TRUE);
    // Equality requires the library's socket and the peer's accepted end both to be gone.
    EXPECT_EQ(Descriptors(), before);
}

}  // namespace
