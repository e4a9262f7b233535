// program_test.cpp - the program end to end: its dialog on the headless
// window system, the real I/O library, and dimodule-sim on the line.  The
// operator picks COM1:, which TOLV_COM1 points at the simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "OrvaneDlg.h"
#include "headless.h"
#include "resource.h"
#include "support/fixtures.h"
#include "support/sim_process.h"

namespace {

using tolvtest::Hex;
using tolvtest::SimProcess;

// 16 channels whose inputs went from 0xa5c3 to 0x5ac3.
constexpr tolv::fixture::Transition kSets = tolv::fixture::kTransitions[5];
// Must stay a single digit: Enter types it as the one character u'0' + kAddress, so 7 gives "7"
// but 10 would give ":". The "unit 7" text expected from the simulator's state repeats it as well.
constexpr int kAddress = 7;

struct Fields {
    std::u16string value, high, low;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        ASSERT_TRUE(sim_.Started());
        // The constructor started the simulator at kSets.before, so this change is what fills the
        // latches. From 0xa5c3 to 0x5ac3 the upper byte rises in 0x5a00 and falls in 0xa500, while
        // 0xc3 stays put and latches nothing.
        ASSERT_TRUE(sim_.Set("inputs " + Hex(kSets.after)));
        setenv("TOLV_COM1", sim_.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TOLV_COM1"); }

    static void Enter(headless::Operator& op) {
        op.Type(IDC_COMPORT, u"COM1:");
        op.Type(IDC_ADDRESS, std::u16string(1, static_cast<char16_t>(u'0' + kAddress)));
        op.Type(IDC_BAUDRATE, u"9600");
        op.Type(IDC_TOTALCH, u"16");
    }
    static Fields Read(headless::Operator& op) {
        return {op.Text(IDC_DIVALUE), op.Text(IDC_DIHIGHLATCH), op.Text(IDC_DILOWLATCH)};
    }
    // The session has to be installed before DoModal, which returns only once the dialog has
    // ended. Sessions therefore finish with PressOk, and locals they capture by reference are
    // filled when Run returns.
    static void Run(std::function<void(headless::Operator&)> session) {
        headless::SetSession(std::move(session));
        COrvaneDlg dlg(nullptr);
        dlg.DoModal();
    }

    SimProcess sim_{{"--unit", std::to_string(kAddress), "--channels", std::to_string(kSets.channels),
                     "--inputs", Hex(kSets.before)}};
};

TEST_F(ProgramTest, ReadDIShowsTheThreeValuesAndClearDILatchClearsThem) {
    Fields read, cleared, reread;
    Run([&](headless::Operator& op) {
        Enter(op);
        op.Click(IDC_READDI);
        read = Read(op);
        op.Click(IDC_CLEARDILATCH);
        cleared = Read(op);
        op.Click(IDC_READDI);
        reread = Read(op);
        op.PressOk();
    });
    EXPECT_TRUE(headless::MessageBoxes().empty());
    EXPECT_EQ(read.value, u"0x5ac3");
    EXPECT_EQ(read.high, u"0x5a00");
    EXPECT_EQ(read.low, u"0xa500");
    // A plain "0" is what the clear leaves in the fields, while a latch read back from the module
    // appears as "0x0". The second read below thus shows that the module's latches were cleared
    // and not just the display.
    EXPECT_EQ(cleared.high, u"0");
    EXPECT_EQ(cleared.low, u"0");
    EXPECT_EQ(reread.value, u"0x5ac3");
    EXPECT_EQ(reread.high, u"0x0");
    EXPECT_EQ(reread.low, u"0x0");
    EXPECT_EQ(sim_.Command("state").front(), "unit 7 inputs 0x00005ac3 high 0x00000000 low 0x00000000");
}

TEST_F(ProgramTest, ASilentModuleGivesReadDIError) {
    ASSERT_TRUE(sim_.Set("fault silent"));
    Run([&](headless::Operator& op) {
        Enter(op);
        op.Click(IDC_READDI);
        op.PressOk();
    });
    // One click makes one box, although Read DI covers three values.
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, u"Read DI error");
    EXPECT_EQ(headless::MessageBoxes()[0].caption, u"Orvane");
}

// The port is closed after each command: the next command, and another
// program, can open it.
TEST_F(ProgramTest, EachCommandLeavesThePortClosed) {
    Run([&](headless::Operator& op) {
        Enter(op);
        op.Click(IDC_READDI);
        // Opened inside the session, while the dialog is still up, so the port must have been
        // released by the command itself and not by the dialog's end.
        HANDLE other = uart_Open(tolvtest::ConnectionTo(sim_.Path()).c_str());
        EXPECT_NE(other, INVALID_HANDLE_VALUE);
        uart_Close(other);
        op.PressOk();
    });
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

}  // namespace
