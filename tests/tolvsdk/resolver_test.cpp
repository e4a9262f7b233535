// resolver_test.cpp - host names to addresses: literals without a lookup,
// /etc/hosts names through c-ares, names that cannot exist, and the
// deadline; in the caller's thread, with nothing left open.  Nothing is
// asked beyond this machine: the names are literals, localhost from
// /etc/hosts, and names under the reserved .invalid domain.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <string>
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
