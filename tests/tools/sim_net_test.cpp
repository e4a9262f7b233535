// sim_net_test.cpp - dimodule-sim on a TCP port: RTU frames as they are
// (--listen) and Modbus TCP (--modbus-tcp), one client at a time, its
// faults in either framing.  The test is the master here, on the loopback
// address, with the port the simulator chose.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <tolvsdk/module_map.h>
#include <tolvsdk/time_spec.h>

#include "support/fixtures.h"
#include "support/net_peers.h"
#include "support/sim_process.h"

namespace {

namespace map = tolv::map;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using tolvtest::Reply;
using tolvtest::Request;
using tolvtest::SimProcess;

std::uint16_t PortOf(const std::string& url) {
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// A TCP client of the simulator.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    bool Send(const Bytes& bytes, std::size_t segment = 0, int pauseMs = 0) {
        return tolvtest::WriteSegments(fd_, bytes, segment, pauseMs);
    }
    // Up to `count` bytes, waiting at most `timeout` for them; fewer when
    // the simulator closes the connection.
    Bytes Receive(std::size_t count, milliseconds timeout = milliseconds(3000)) {
        Bytes bytes;
        auto deadline = steady_clock::now() + timeout;
        while (bytes.size() < count) {
            int left = tolv::PollMsUntil(deadline);
            pollfd watch{fd_, POLLIN, 0};
            if (left <= 0 || poll(&watch, 1, left) <= 0) break;
            std::uint8_t chunk[256];
            ssize_t got = recv(fd_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
            if (got <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
    // True when the simulator closed the connection within the wait.
    bool Closed() {
        pollfd watch{fd_, POLLIN, 0};
        std::uint8_t byte;
        return poll(&watch, 1, 3000) == 1 && recv(fd_, &byte, 1, 0) == 0;
    }

private:
    int fd_ = -1;
};

// An RTU frame (unit, PDU, CRC) under an MBAP header with `transaction`.
Bytes Mbap(std::uint16_t transaction, const Bytes& rtu) {
    Bytes frame{static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction & 0xFF), 0,
                0};
    const std::size_t follows = rtu.size() - 2;
    frame.push_back(static_cast<std::uint8_t>(follows >> 8));
    frame.push_back(static_cast<std::uint8_t>(follows & 0xFF));
    frame.insert(frame.end(), rtu.begin(), rtu.end() - 2);
    return frame;
}

const Bytes kRead = Request(1, map::kReadDiscreteInputs, 0, 16);
const Bytes kInputsReply = Reply(1, {map::kReadDiscreteInputs, 2, 0xc3, 0xa5});
const Bytes kClear = Request(1, map::kWriteSingleCoil, map::kClearLatchesCoil, map::kCoilOn);

// ---- both framings ---------------------------------------------------------

struct Framing {
    const char* name;
    const char* option;
    const char* scheme;
    // The bytes of an RTU frame in this framing, as request 7 or its reply.
    Bytes (*carry)(const Bytes& rtu);
};

void PrintTo(const Framing& framing, std::ostream* out) {
    *out << framing.name;
}

Bytes AsRtu(const Bytes& rtu) {
    return rtu;
}

Bytes AsMbap(const Bytes& rtu) {
    return Mbap(7, rtu);
}

const Framing kFramings[] = {
    {"Rtu", "--listen", "socket://", AsRtu},
    {"ModbusTcp", "--modbus-tcp", "modbus-tcp://", AsMbap},
};

class FramingTest : public testing::TestWithParam<Framing> {
protected:
    void SetUp() override { TOLVTEST_REQUIRE_LOOPBACK(); }
    std::vector<std::string> Arguments(std::vector<std::string> more = {}) const {
        more.insert(more.begin(), {GetParam().option, "127.0.0.1:0"});
        return more;
    }
    Bytes Carry(const Bytes& rtu) const { return GetParam().carry(rtu); }
};

// Port 0 lets the kernel choose; the first line is the URL with its port.
TEST_P(FramingTest, NamesTheChosenPortAndAnswersAReadAndAClear) {
    SimProcess sim(Arguments());
    ASSERT_TRUE(sim.Started()) << sim.Error();
    EXPECT_EQ(sim.Path().rfind(std::string(GetParam().scheme) + "127.0.0.1:", 0), 0u) << sim.Path();
    ASSERT_NE(PortOf(sim.Path()), 0);
    ASSERT_TRUE(sim.Set("inputs 0x5ac3"));
    Client client(PortOf(sim.Path()));
    ASSERT_TRUE(client.Connected());
    const Bytes highLatch = Request(1, map::kReadDiscreteInputs, map::kHighLatch, 16);
    ASSERT_TRUE(client.Send(Carry(highLatch)));
    EXPECT_EQ(client.Receive(Carry(Reply(1, {0x02, 2, 0x00, 0x5a})).size()),
              Carry(Reply(1, {0x02, 2, 0x00, 0x5a})));
    ASSERT_TRUE(client.Send(Carry(kClear)));
    EXPECT_EQ(client.Receive(Carry(kClear).size()), Carry(kClear));
    EXPECT_EQ(sim.Command("state").front(), "unit 1 inputs 0x00005ac3 high 0x00000000 low 0x00000000");
}

// A network splits a request at random: one byte a segment, with pauses
// shorter than the gap that ends a frame, still makes one request.
TEST_P(FramingTest, ARequestSplitIntoSingleBytesIsOneRequest) {
    SimProcess sim(Arguments());
    ASSERT_TRUE(sim.Started()) << sim.Error();
    Client client(PortOf(sim.Path()));
    ASSERT_TRUE(client.Send(Carry(kRead), 1, 2));
    EXPECT_EQ(client.Receive(Carry(kInputsReply).size()), Carry(kInputsReply));
    EXPECT_EQ(sim.RequestsLogged(), 1);
}

// One client at a time, as a device server: a second one hears that the
// port is in use and is closed; once the first has gone, the next is served.
TEST_P(FramingTest, ASecondClientIsRefusedUntilTheFirstHasGone) {
    SimProcess sim(Arguments());
    ASSERT_TRUE(sim.Started()) << sim.Error();
    const std::uint16_t port = PortOf(sim.Path());
    {
        Client first(port);
        ASSERT_TRUE(first.Connected());
        ASSERT_TRUE(first.Send(Carry(kRead)));
        ASSERT_EQ(first.Receive(Carry(kInputsReply).size()), Carry(kInputsReply));
        Client second(port);
        ASSERT_TRUE(second.Connected());
        const std::string told = "Port already in use\r\n";
        Bytes heard = second.Receive(told.size());
        EXPECT_EQ(std::string(heard.begin(), heard.end()), told);
        EXPECT_TRUE(second.Closed());
        // The first is served on.
        ASSERT_TRUE(first.Send(Carry(kRead)));
        EXPECT_EQ(first.Receive(Carry(kInputsReply).size()), Carry(kInputsReply));
    }
    ASSERT_TRUE(sim.WaitForLog("client gone"));
    Client next(port);
    ASSERT_TRUE(next.Send(Carry(kRead)));
    EXPECT_EQ(next.Receive(Carry(kInputsReply).size()), Carry(kInputsReply));
}

// A reply still owed to a client that went away never reaches the next.
TEST_P(FramingTest, ANewClientGetsNothingOwedToTheLastOne) {
    SimProcess sim(Arguments({"--fault", "late:300"}));
    ASSERT_TRUE(sim.Started()) << sim.Error();
    const std::uint16_t port = PortOf(sim.Path());
    {
        Client gone(port);
        ASSERT_TRUE(gone.Send(Carry(kRead)));
        ASSERT_TRUE(sim.WaitForLog(" rx "));
    }
    ASSERT_TRUE(sim.WaitForLog("client gone"));
    Client next(port);
    ASSERT_TRUE(next.Connected());
    ASSERT_TRUE(sim.WaitForLog("client connected", 2));
    EXPECT_TRUE(next.Receive(1, milliseconds(500)).empty());
    EXPECT_EQ(sim.CountInLog(" tx "), 0) << sim.Log();
}

// A fault set on the console bends the replies of the network line too.
TEST_P(FramingTest, AFaultFromTheConsoleApplies) {
    SimProcess sim(Arguments());
    ASSERT_TRUE(sim.Started()) << sim.Error();
    Client client(PortOf(sim.Path()));
    ASSERT_TRUE(sim.Set("fault exception:4"));
    ASSERT_TRUE(client.Send(Carry(kRead)));
    const Bytes failure = Carry(Reply(1, {0x82, 4}));
    EXPECT_EQ(client.Receive(failure.size()), failure);
    ASSERT_TRUE(sim.Set("fault silent"));
    ASSERT_TRUE(client.Send(Carry(kRead)));
    ASSERT_TRUE(sim.WaitForLog("no reply (fault silent)"));
    EXPECT_TRUE(client.Receive(1, milliseconds(100)).empty());
}

INSTANTIATE_TEST_SUITE_P(Framings, FramingTest, testing::ValuesIn(kFramings),
                         [](const testing::TestParamInfo<Framing>& info) { return info.param.name; });

// ---- Modbus TCP ------------------------------------------------------------

// Each reply carries its request's transaction id; two requests glued into
// one segment get two replies, in order.
TEST(ModbusTcp, RepliesCarryTheirRequestsTransactionIds) {
    TOLVTEST_REQUIRE_LOOPBACK();
    SimProcess sim({"--modbus-tcp", "127.0.0.1:0"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    Client client(PortOf(sim.Path()));
    Bytes glued = Mbap(0x1234, kRead);
    Bytes clear = Mbap(0xfffe, kClear);
    glued.insert(glued.end(), clear.begin(), clear.end());
    ASSERT_TRUE(client.Send(glued));
    Bytes expected = Mbap(0x1234, kInputsReply);
    expected.insert(expected.end(), clear.begin(), clear.end());
    EXPECT_EQ(client.Receive(expected.size()), expected);
}

// A fault's reply with a good CRC goes in MBAP framing under the request's
// id (another unit's frame first, with inverted data); bytes that are no
// good frame go on the stream as they are, which no master takes for a reply.
TEST(ModbusTcp, FaultsKeepTheirMeaningInTheFraming) {
    TOLVTEST_REQUIRE_LOOPBACK();
    SimProcess sim({"--modbus-tcp", "127.0.0.1:0", "--fault", "other-unit-first:0"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    Client client(PortOf(sim.Path()));
    ASSERT_TRUE(client.Send(Mbap(9, kRead)));
    Bytes expected = Mbap(9, Reply(2, {0x02, 2, 0x3c, 0x5a}));
    const Bytes real = Mbap(9, kInputsReply);
    expected.insert(expected.end(), real.begin(), real.end());
    EXPECT_EQ(client.Receive(expected.size()), expected);

    ASSERT_TRUE(sim.Set("fault bad-crc"));
    ASSERT_TRUE(client.Send(Mbap(10, kRead)));
    Bytes broken = kInputsReply;
    broken.back() ^= 0xFF;
    EXPECT_EQ(client.Receive(broken.size()), broken);
}

// A header no Modbus TCP master sends loses the stream's framing: it is
// dropped, and the next good request is answered.
TEST(ModbusTcp, ABadHeaderIsDroppedAndTheNextRequestAnswered) {
    TOLVTEST_REQUIRE_LOOPBACK();
    SimProcess sim({"--modbus-tcp", "127.0.0.1:0"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    Client client(PortOf(sim.Path()));
    Bytes bad = Mbap(1, kRead);
    bad[2] = 0x55;  // protocol id
    ASSERT_TRUE(client.Send(bad));
    ASSERT_TRUE(sim.WaitForLog("dropped: not an MBAP header"));
    ASSERT_TRUE(client.Send(Mbap(2, kRead)));
    EXPECT_EQ(client.Receive(Mbap(2, kInputsReply).size()), Mbap(2, kInputsReply));
}

// ---- the command line ------------------------------------------------------

TEST(NetworkOptions, OneLineAtATimeAndAnAddressToListenOn) {
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"--listen", "127.0.0.1:0", "--modbus-tcp", "127.0.0.1:0"},
             {"--listen", "127.0.0.1:0", "--device", "/dev/null"},
             {"--modbus-tcp", "127.0.0.1:0", "--link", "/tmp/x"},
             {"--listen", "127.0.0.1"},
             {"--modbus-tcp", "127.0.0.1:port"},
             {"--listen", "[::1:0"},
         }) {
        SimProcess sim(bad);
        EXPECT_FALSE(sim.Started()) << bad[1];
        int status = sim.Stop(SIGTERM);
        ASSERT_TRUE(WIFEXITED(status)) << bad[1];
        EXPECT_EQ(WEXITSTATUS(status), 2) << bad[1];
    }
    // An address of no interface here: the port cannot be listened on.
    SimProcess sim({"--listen", "192.0.2.1:0"});
    EXPECT_FALSE(sim.Started());
    int status = sim.Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(sim.Log().find("dimodule-sim: 192.0.2.1:0: "), std::string::npos) << sim.Log();
}

}  // namespace
