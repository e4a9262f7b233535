// sim_network_test.cpp - the library against dimodule-sim's own network
// lines: raw RTU over TCP (socket://, the simulator's --listen) and Modbus
// TCP (modbus-tcp://, its --modbus-tcp), read, cleared, bent by a fault
// from the simulator's console and refused while another client holds the
// server.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include <TolvSdk.h>
#include <tolvsdk/module_fixture.h>

#include "support/fixtures.h"
#include "support/net_peers.h"
#include "support/sim_process.h"

namespace {

using tolvtest::Selector;

constexpr int kUnit = tolv::fixture::kUnit;
constexpr int kChannels = tolv::fixture::kChannels;

struct NetworkLine {
    const char* name;
    const char* option;  // the simulator's
};

void PrintTo(const NetworkLine& line, std::ostream* out) {
    *out << line.name;
}

const NetworkLine kLines[] = {
    {"Socket", "--listen"},
    {"ModbusTcp", "--modbus-tcp"},
};

class SimNetworkTest : public testing::TestWithParam<NetworkLine> {
protected:
    void SetUp() override { TOLVTEST_REQUIRE_LOOPBACK(); }
    // The simulator's URL with the line's rate, for uart_Open.
    static std::string Target(const tolvtest::SimProcess& sim) { return sim.Path() + ",9600"; }
};

TEST_P(SimNetworkTest, ReadsTheInputsAndLatchesAndClearsThem) {
    tolvtest::SimProcess sim({GetParam().option, "127.0.0.1:0", "--inputs", "0x00ff"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    ASSERT_TRUE(sim.Set("inputs 0x0ff0"));
    HANDLE port = uart_Open(Target(sim).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();

    DWORD present = tolvtest::kUntouched, high = tolvtest::kUntouched, low = tolvtest::kUntouched;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &present)) << tolvtest::LastReason();
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_HIGH, &high));
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_LOW, &low));
    EXPECT_EQ(present, 0x0ff0u);
    EXPECT_EQ(high, 0x0f00u);
    EXPECT_EQ(low, 0x000fu);
    EXPECT_TRUE(tolv_ClearDILatch(port, kUnit)) << tolvtest::LastReason();
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_HIGH, &high));
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(sim.Command("state").front(), "unit 1 inputs 0x00000ff0 high 0x00000000 low 0x00000000");
    EXPECT_EQ(uart_Close(port), TRUE);
}

// Faults set on the simulator's console: another unit's frame (with other
// values) before the reply is passed over for the right value; an
// exception is named; a silent module fails with its reason.
TEST_P(SimNetworkTest, FaultsGiveTheRightValueOrTheirReason) {
    tolvtest::SimProcess sim({GetParam().option, "127.0.0.1:0", "--inputs", "0x1234"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    HANDLE port = uart_Open(Target(sim).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = tolvtest::kUntouched;

    ASSERT_TRUE(sim.Set("fault other-unit-first:0"));
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_EQ(value, 0x1234u);

    ASSERT_TRUE(sim.Set("fault exception:4"));
    EXPECT_FALSE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value));
    EXPECT_EQ(tolvtest::LastReason(), "unit 1: exception 4 (server device failure)");

    ASSERT_TRUE(sim.Set("fault silent"));
    tolv_ForgetLastReason();  // the reason kept is the first failure's
    EXPECT_FALSE(tolv_ClearDILatch(port, kUnit));
    EXPECT_EQ(tolvtest::LastReason(), "unit 1: no reply at 9600 baud");

    ASSERT_TRUE(sim.Set("fault none"));
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(uart_Close(port), TRUE);
}

// The simulator serves one client, as a device server does: a second open
// is refused with the server's words, and works once the first has closed.
TEST_P(SimNetworkTest, ASecondOpenIsRefusedWhileTheFirstHoldsTheServer) {
    tolvtest::SimProcess sim({GetParam().option, "127.0.0.1:0"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    HANDLE first = uart_Open(Target(sim).c_str());
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    DWORD value = tolvtest::kUntouched;
    ASSERT_TRUE(tolv_ReadDI(first, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();

    HANDLE second = uart_Open(Target(sim).c_str());
    if (second != INVALID_HANDLE_VALUE) {
        // The server's refusal may come only after the open: the first call fails.
        EXPECT_FALSE(tolv_ReadDI(second, Selector(kUnit), kChannels, &value));
        uart_Close(second);
    }
    EXPECT_NE(tolvtest::LastReason().find("in use by another client"), std::string::npos)
        << tolvtest::LastReason();

    EXPECT_EQ(uart_Close(first), TRUE);
    ASSERT_TRUE(sim.WaitForLog("client gone"));
    HANDLE next = uart_Open(Target(sim).c_str());
    ASSERT_NE(next, INVALID_HANDLE_VALUE) << tolvtest::LastReason();
    EXPECT_TRUE(tolv_ReadDI(next, Selector(kUnit), kChannels, &value)) << tolvtest::LastReason();
    EXPECT_EQ(uart_Close(next), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Lines, SimNetworkTest, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<NetworkLine>& info) { return info.param.name; });

}  // namespace
