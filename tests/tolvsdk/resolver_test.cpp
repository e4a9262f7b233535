// resolver_test.cpp - host names to addresses: literals without a lookup,
// /etc/hosts names through c-ares, names that cannot exist, a name server
// that answers, denies or stays mute, and the deadline; in the caller's
// thread, with nothing left open.  Nothing is asked beyond this machine:
// the names are literals, localhost from /etc/hosts, names under the
// reserved .invalid domain, and names asked of the test's own name server
// on the loopback address.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "reasons.h"
#include "resolver.h"
#include "support/fixtures.h"
#include "support/hosts_file.h"

namespace {

using tolv::Reason;

tolv::Clock::time_point Soon() {
    return tolv::Clock::now() + std::chrono::milliseconds(500);
}

std::string Text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    return text;
}

int PortOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                                              : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

// A name server on 127.0.0.1 (UDP, a port the kernel picks) that answers
// every A question with 127.0.0.9, or every question with "no such
// name", or nothing at all.  It runs in a thread of the test's own while
// the library polls in the caller's.
class NameServer {
public:
    enum class Mode { Answer, NoSuchName, Mute };

    explicit NameServer(Mode mode) : mode_(mode) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~NameServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;

    std::string servers() const { return "127.0.0.1:" + std::to_string(port_); }
    int questions() const { return questions_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            std::uint8_t query[512];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got =
                recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 12) continue;
            ++questions_;
            if (mode_ == Mode::Mute) continue;
            const std::vector<std::uint8_t> reply = Reply(query, static_cast<std::size_t>(got));
            if (!reply.empty())
                sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    // The query's header and question back, with an answer for A.
    std::vector<std::uint8_t> Reply(const std::uint8_t* query, std::size_t length) const {
        std::size_t end = 12;
        while (end < length && query[end] != 0) end += query[end] + 1u;
        end += 5;  // the root label, QTYPE, QCLASS
        if (end > length) return {};
        const bool isA = query[end - 4] == 0 && query[end - 3] == 1;
        const bool answer = mode_ == Mode::Answer && isA;
        std::vector<std::uint8_t> reply(query, query + end);
        reply[2] = 0x81;                                     // a response, recursion desired
        reply[3] = mode_ == Mode::NoSuchName ? 0x83 : 0x80;  // recursion available; NXDOMAIN
        reply[4] = 0, reply[5] = 1;                          // one question
        reply[6] = 0, reply[7] = answer ? 1 : 0;             // answers
        reply[8] = reply[9] = reply[10] = reply[11] = 0;
        if (answer) reply.insert(reply.end(), {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 9});
        return reply;
    }

    Mode mode_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> questions_{0};
    std::thread thread_;
};

// What a name server says, or does not say, is what the lookup gives;
// a mute one costs the call's deadline and no more.
TEST(Resolver, WhatTheNameServerSays) {
    const struct {
        NameServer::Mode mode;
        Reason reason;
    } cases[] = {
        {NameServer::Mode::Answer, Reason::Ok},
        {NameServer::Mode::NoSuchName, Reason::NameNotFound},
        {NameServer::Mode::Mute, Reason::NameLookupTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        NameServer server(c.mode);
        const int descriptors = tolvtest::OpenDescriptors();
        std::vector<sockaddr_storage> addresses;
        tolv::Status status =
            tolv::ResolveHostVia(server.servers(), "ds-hall3.plant.test", 4001,
                                 tolv::Clock::now() + std::chrono::milliseconds(400), &addresses);
        EXPECT_EQ(status.reason, c.reason) << tolv::Describe(status);
        EXPECT_GT(server.questions(), 0) << "the name server was not asked";
        EXPECT_EQ(tolvtest::OpenDescriptors(), descriptors) << "a descriptor left open";
        if (c.reason != Reason::Ok) {
            EXPECT_TRUE(addresses.empty());
            continue;
        }
        ASSERT_EQ(addresses.size(), 1u);
        EXPECT_EQ(Text(addresses[0]), "127.0.0.9");
        EXPECT_EQ(PortOf(addresses[0]), 4001);
    }
}

TEST(Resolver, ALiteralIsItsOwnAddress) {
    const struct {
        const char* host;
        int family;
        const char* text;
    } cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1"},
        {"192.0.2.7", AF_INET, "192.0.2.7"},
        {"::1", AF_INET6, "::1"},
        {"2001:db8::7", AF_INET6, "2001:db8::7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        std::vector<sockaddr_storage> addresses;
        ASSERT_TRUE(tolv::ResolveHost(c.host, 4001, Soon(), &addresses).ok());
        ASSERT_EQ(addresses.size(), 1u);
        EXPECT_EQ(addresses[0].ss_family, c.family);
        EXPECT_EQ(Text(addresses[0]), c.text);
        EXPECT_EQ(PortOf(addresses[0]), 4001);
    }
    // A literal needs no time: even a deadline that has passed gives it.
    std::vector<sockaddr_storage> addresses;
    EXPECT_TRUE(tolv::ResolveHost("::1", 502, tolv::Clock::now() - std::chrono::seconds(1), &addresses).ok());
}

TEST(Resolver, ANameFromTheHostsFile) {
    if (!tolvtest::HostsFileNames("localhost")) GTEST_SKIP() << "/etc/hosts does not name localhost";
    const int threads = tolvtest::Threads();
    const int descriptors = tolvtest::OpenDescriptors();
    std::vector<sockaddr_storage> addresses;
    tolv::Status status = tolv::ResolveHost("localhost", 2217, Soon(), &addresses);
    ASSERT_TRUE(status.ok()) << tolv::Describe(status);
    ASSERT_FALSE(addresses.empty());
    for (const sockaddr_storage& address : addresses) {
        const std::string text = Text(address);
        EXPECT_TRUE(text == "::1" || text.compare(0, 4, "127.") == 0) << text;
        EXPECT_EQ(PortOf(address), 2217);
    }
    EXPECT_EQ(tolvtest::Threads(), threads);
    EXPECT_EQ(tolvtest::OpenDescriptors(), descriptors);
}

TEST(Resolver, ANameThatCannotExistIsNotFound) {
    for (const char* host : {"no-such-module.invalid", "plc-3.hall.INVALID", "invalid"}) {
        SCOPED_TRACE(host);
        std::vector<sockaddr_storage> addresses;
        tolv::Status status = tolv::ResolveHost(host, 4001, Soon(), &addresses);
        EXPECT_EQ(status.reason, Reason::NameNotFound);
        EXPECT_TRUE(addresses.empty());
    }
    EXPECT_EQ(tolv::Describe(tolv::Status::Fail(Reason::NameNotFound)), "name not found");
}

// A name is not looked up once the call's time is over.
TEST(Resolver, NoLookupPastTheDeadline) {
    std::vector<sockaddr_storage> addresses;
    tolv::Status status =
        tolv::ResolveHost("localhost", 4001, tolv::Clock::now() - std::chrono::milliseconds(1), &addresses);
    EXPECT_EQ(status.reason, Reason::NameLookupTimeout);
    EXPECT_TRUE(addresses.empty());
}

}  // namespace
