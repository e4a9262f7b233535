// standard_slave_test.cpp - the library against a standard Modbus RTU
// slave that serves the module's map: libmodbus's own server side
// (modbus_receive and modbus_reply over a register mapping), on the
// master end of a pseudo-terminal the library opens the slave end of.
// Nothing of dimodule-sim is involved, so the library relies on nothing
// but Modbus.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include <modbus.h>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>
#include <tolvsdk/raw_line_settings.h>

#include "support/fixtures.h"

namespace {

namespace map = tolv::map;
using tolvtest::Selector;

constexpr int kUnit = 42;
constexpr int kChannels = 20;
// Three different patterns, each within the 20 channels (at most 0xFFFFF), so a read of the wrong
// block shows as a wrong value.
constexpr std::uint32_t kPresent = 0x000ABCDE;
constexpr std::uint32_t kHigh = 0x00012345;
constexpr std::uint32_t kLow = 0x000F0F0F;

class StandardSlave {
public:
    // If the terminal can't be set up, this returns with an empty SlavePath and no thread running;
    // the test checks the path before it goes on.
    StandardSlave() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[PATH_MAX];
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, name, sizeof name) != 0)
            return;
        slavePath_ = name;
        // Held open so that the line stays up between the library's opens.
        holder_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        // A new pseudo-terminal starts with echo and line editing on, which would garble binary
        // frames. The settings belong to the terminal, not to this descriptor.
        tolv::SetRawLine(holder_);

        // Inputs start at address 0, so an index into tab_input_bits is the address itself. The
        // single coil starts at its own address and is therefore tab_bits[0].
        mapping_ = modbus_mapping_new_start_address(map::kClearLatchesCoil, 1, 0, map::kLowLatch + kChannels,
                                                    0, 0, 0, 0);
        Fill(map::kPresentInputs, kPresent);
        Fill(map::kHighLatch, kHigh);
        Fill(map::kLowLatch, kLow);

        context_ = modbus_new_rtu(name, 9600, 'N', 8, 1);
        modbus_set_slave(context_, kUnit);
        // The context is never connected, so the device name above is not opened; libmodbus talks
        // over the master end it is handed here.
        modbus_set_socket(context_, master_);
        // 50 ms without a request make modbus_receive return, so that Serve can look at stop_.
        // Without this the join in the destructor could wait forever.
        modbus_set_indication_timeout(context_, 0, 50000);
        // Started last, because Serve uses the context and the mapping from its first pass.
        server_ = std::thread([this] { Serve(); });
    }
    // The thread has to end before the context and mapping it uses are freed. The checks cover a
    // constructor that returned early.
    ~StandardSlave() {
        stop_ = true;
        if (server_.joinable()) server_.join();
        if (context_ != nullptr) modbus_free(context_);
        if (mapping_ != nullptr) modbus_mapping_free(mapping_);
        if (holder_ >= 0) close(holder_);
        if (master_ >= 0) close(master_);
    }

    const std::string& SlavePath() const { return slavePath_; }
    // The slave sends its reply before its thread notes the coil, so the
    // library's call may return first: wait a moment for the note.
    bool CoilOn() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!coilOn_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return coilOn_;
    }

private:
    // Bit i goes to address start + i, lowest first: the last hex digit of kPresent, E, sets
    // inputs 0 to 3 to 0, 1, 1, 1.
    void Fill(int start, std::uint32_t bits) {
        for (int i = 0; i < kChannels; ++i) mapping_->tab_input_bits[start + i] = (bits >> i) & 1;
    }
    void Serve() {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            int length = modbus_receive(context_, query);
            // A timeout gives -1 and a request for another slave gives 0; neither gets a reply.
            if (length > 0) {
                modbus_reply(context_, query, length, mapping_);
                coilOn_ = mapping_->tab_bits[0] != 0;
            }
        }
    }

    int master_ = -1;
    int holder_ = -1;
    std::string slavePath_;
    modbus_t* context_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> coilOn_{false};
    std::thread server_;
};

TEST(StandardSlave, TheLibraryReadsTheMapAndWritesTheCoil) {
    StandardSlave slave;
    ASSERT_FALSE(slave.SlavePath().empty());
    HANDLE port = uart_Open(tolvtest::ConnectionTo(slave.SlavePath()).c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    // None of the expected patterns is 0, so a value left unwritten can't pass for a good read.
    DWORD present = 0, high = 0, low = 0;
    EXPECT_TRUE(tolv_ReadDI(port, Selector(kUnit), kChannels, &present));
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_HIGH, &high));
    EXPECT_TRUE(tolv_ReadDILatch(port, Selector(kUnit), kChannels, DI_LATCH_LOW, &low));
    EXPECT_EQ(present, kPresent);
    EXPECT_EQ(high, kHigh);
    EXPECT_EQ(low, kLow);

    // Takes the plain address, where the reads above take it through Selector.
    EXPECT_TRUE(tolv_ClearDILatch(port, kUnit));
    EXPECT_TRUE(slave.CoilOn());
    EXPECT_EQ(uart_Close(port), TRUE);
}

}  // namespace
