// modbus_tcp_line_test.cpp - Modbus TCP lines (modbus-tcp://HOST[:PORT]):
// libmodbus's own Modbus TCP server serving the module's map, and the
// hostile cases against a gateway of the tests' own: responses split and
// glued, late replies under an earlier transaction id, a gateway that
// answers with ids of its own, the gateway exceptions.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_fixture.h>
#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "support/fixtures.h"
#include "support/net_peers.h"

namespace {

namespace map = tolv::map;
using Clock = std::chrono::steady_clock;
using tolvtest::Selector;
using tolvtest::TcpPeer;
using Bytes = std::vector<std::uint8_t>;

constexpr int kUnit = 5;
constexpr int kChannels = 20;
constexpr std::uint32_t kInputs = 0x000ABCDE;
constexpr std::uint32_t kWrong = 0x00011111;
constexpr auto kBound = tolv::timing::kSilentModuleBound;

std::string Url(std::uint16_t port) {
    return "modbus-tcp://127.0.0.1:" + std::to_string(port) + ",9600";
}

TEST(ModbusTcpWithLibmodbusServer, ReadsTheMapAndWritesTheCoil) {
    TOLVTEST_REQUIRE_LOOPBACK();
    tolvtest::ModbusTcpServer server(kUnit, kChannels, kInputs, 0x00012345, 0x000F0F0F);
    ASSERT_NE(server.Port(), 0);
    HANDLE port = uart_Open(Url(server.Port()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();

    DWORD present = 0, high = 0, low = 0;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &present)) << tolvtest::LastReason();
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_HIGH, &high));
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_LOW, &low));
    EXPECT_EQ(present, kInputs);
    EXPECT_EQ(high, 0x00012345u);
    EXPECT_EQ(low, 0x000F0F0Fu);
    EXPECT_TRUE(tolv_ClearDILatch(port, kUnit)) << tolvtest::LastReason();
    EXPECT_TRUE(server.CoilOn());
    // An address the server's map does not hold: the server's own exception.
    EXPECT_FALSE(tolv_ReadDILatch(port, Selector(kUnit), 32, DI_LATCH_LOW, &low));
    EXPECT_EQ(tolvtest::LastReason(), "unit 5: exception 2 (illegal data address)");
    EXPECT_EQ(uart_Close(port), TRUE);
}

// ---- a gateway of the tests' own ---------------------------------------------

struct Request {
    std::uint16_t transaction = 0;
    Bytes rtu;  // the request as the module would see it on its line
};

// Reads one MBAP request (header and a 5-byte PDU); transaction 0 and no
// bytes when none came.
Request ReadMbap(int fd) {
    Request request;
    Bytes adu = tolvtest::ReadRequest(fd, 12);
    if (adu.size() != 12) return request;
    request.transaction = static_cast<std::uint16_t>(adu[0] << 8 | adu[1]);
    request.rtu.assign(adu.begin() + 6, adu.end());
    request.rtu.resize(8);
    tolv::rtu::AppendCrc(request.rtu.data(), 6);
    return request;
}

// An MBAP response of `transaction` with the PDU of an RTU frame.
Bytes Mbap(std::uint16_t transaction, const Bytes& rtu, std::uint16_t protocol = 0) {
    const std::size_t follows = rtu.size() - 2;
    Bytes adu{static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction),
              static_cast<std::uint8_t>(protocol >> 8),    static_cast<std::uint8_t>(protocol),
              static_cast<std::uint8_t>(follows >> 8),     static_cast<std::uint8_t>(follows)};
    adu.insert(adu.end(), rtu.begin(), rtu.end() - 2);
    return adu;
}

Bytes Answer(const Request& request, std::uint32_t inputs = kInputs) {
    return Mbap(request.transaction, tolvtest::ModuleAnswer(request.rtu, inputs));
}

Bytes Exception(const Request& request, std::uint8_t code) {
    return Mbap(request.transaction,
                tolvtest::Reply(request.rtu[0],
                                {static_cast<std::uint8_t>(request.rtu[1] | map::kExceptionBit), code}));
}

Bytes Glued(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct GatewayCase {
    const char* name;
    TcpPeer::Serve serve;
    bool reads;
    const char* reason;  // PORT stands for the line; a trailing * matches any rest
};

void PrintTo(const GatewayCase& c, std::ostream* out) {
    *out << c.name;
}

void AnswerAll(int fd, std::size_t segment, int pauseMs) {
    for (Request r = ReadMbap(fd); !r.rtu.empty(); r = ReadMbap(fd))
        tolvtest::WriteSegments(fd, Answer(r), segment, pauseMs);
}

const GatewayCase kGateways[] = {
    {"split_into_single_bytes", [](int fd) { AnswerAll(fd, 1, 5); }, true, ""},
    {"two_responses_glued_after_a_retry",
     [](int fd) {
         // Silent to the first request; its late reply (a value older than
         // the retry's) comes glued to the retry's own.
         Request first = ReadMbap(fd);
         Request retry = ReadMbap(fd);
         tolvtest::WriteSegments(fd, Glued(Answer(first, kWrong), Answer(retry)));
     },
     true, ""},
    {"a_late_reply_alone_then_the_right_one_cut_apart",
     [](int fd) {
         Request first = ReadMbap(fd);
         Request retry = ReadMbap(fd);
         tolvtest::WriteSegments(fd, Answer(first, kWrong));
         tolvtest::WriteSegments(fd, Answer(retry), 5, 10);
     },
     true, ""},
    {"ids_of_its_own",
     [](int fd) {
         Request r = ReadMbap(fd);
         r.transaction = static_cast<std::uint16_t>(r.transaction + 100);
         tolvtest::WriteSegments(fd, Answer(r, kWrong));
         ReadMbap(fd);
     },
     false, "unit 5: the gateway answers with transaction ids of its own (id *"},
    {"no_path_to_the_unit",
     [](int fd) {
         for (Request r = ReadMbap(fd); !r.rtu.empty(); r = ReadMbap(fd))
             tolvtest::WriteSegments(fd, Exception(r, map::kGatewayPathUnavailable));
     },
     false, "gateway has no path to unit 5"},
    {"the_unit_did_not_answer_the_gateway",
     [](int fd) {
         for (Request r = ReadMbap(fd); !r.rtu.empty(); r = ReadMbap(fd))
             tolvtest::WriteSegments(fd, Exception(r, map::kGatewayTargetFailed));
     },
     false, "unit 5 did not answer the gateway"},
    {"not_modbus_tcp",
     [](int fd) {
         Request r = ReadMbap(fd);
         tolvtest::WriteSegments(fd, Mbap(r.transaction, tolvtest::ModuleAnswer(r.rtu, kWrong), 1));
         ReadMbap(fd);
     },
     false, "unit 5: not a Modbus TCP reply"},
    {"closes_after_the_request", [](int fd) { ReadMbap(fd); }, false,
     "PORT: the server closed the connection"},
    {"in_use_by_another_client",
     [](int fd) {
         const std::string text = "Port already in use\r\n";
         send(fd, text.data(), text.size(), MSG_NOSIGNAL);
     },
     false, "PORT: the server is in use by another client (\"Port already in use\")"},
};

class GatewayTest : public testing::TestWithParam<GatewayCase> {};

TEST_P(GatewayTest, GivesTheRightValueOrAFailureWithItsReason) {
    TOLVTEST_REQUIRE_LOOPBACK();
    const GatewayCase& c = GetParam();
    TcpPeer peer(c.serve);
    const std::string url = Url(peer.Port());
    HANDLE port = uart_Open(url.c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();

    DWORD value = tolvtest::kUntouched;
    const Clock::time_point start = Clock::now();
    const bool ok = tolv_ReadDI(port, Selector(kUnit), kChannels, &value);
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_EQ(ok, c.reads) << tolvtest::LastReason();
    if (ok) {
        EXPECT_EQ(value, kInputs);
    } else {
        EXPECT_EQ(value, tolvtest::kUntouched);
        std::string reason = c.reason;
        if (reason.compare(0, 4, "PORT") == 0) reason.replace(0, 4, url.substr(0, url.rfind(',')));
        if (!reason.empty() && reason.back() == '*') {
            reason.pop_back();
            EXPECT_EQ(tolvtest::LastReason().substr(0, reason.size()), reason);
        } else {
            EXPECT_EQ(tolvtest::LastReason(), reason);
        }
    }
    EXPECT_EQ(uart_Close(port), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Gateways, GatewayTest, testing::ValuesIn(kGateways),
                         [](const testing::TestParamInfo<GatewayCase>& info) { return info.param.name; });

// Each call's reply carries the id of its own request, so a call straight
// after one that gave up needs no wait for what that one was owed.
TEST(ModbusTcpOwes, NothingAfterACallThatGaveUp) {
    TOLVTEST_REQUIRE_LOOPBACK();
    TcpPeer peer([](int fd) {
        ReadMbap(fd);
        ReadMbap(fd);  // the first call, given up
        for (Request r = ReadMbap(fd); !r.rtu.empty(); r = ReadMbap(fd))
            tolvtest::WriteSegments(fd, Answer(r));
    });
    HANDLE port = uart_Open(Url(peer.Port()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = 0;
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    EXPECT_EQ(tolvtest::LastReason(), "unit 5: no reply at 9600 baud");
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_LT(Clock::now() - start, tolv::timing::kResponseTimeout);
    EXPECT_EQ(value, kInputs);
    EXPECT_EQ(uart_Close(port), TRUE);
}

}  // namespace
