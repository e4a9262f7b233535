// program_test.cpp - the program end to end: its dialog on the headless
// window system, the real I/O library, and dimodule-sim on the line.  The
// operator picks COM1:, which TOLV_COM1 points at the simulator: its
// pseudo-terminal, or a network line in front of it (ser2net raw and
// RFC 2217, the simulator's own Modbus TCP server).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>

#include "OrvaneDlg.h"
#include "headless.h"
#include "resource.h"
#include "support/fixtures.h"
#include "support/net_peers.h"
#include "support/sim_process.h"

namespace {

using tolvtest::Hex;
using tolvtest::SimProcess;

// 16 channels whose inputs went from 0xa5c3 to 0x5ac3.
constexpr tolv::fixture::Transition kSets = tolv::fixture::kTransitions[5];
// Has to stay a single digit: Enter makes its text by adding it to u'0', so 7 becomes u"7". The
// simulator gets the same number as its unit.
constexpr int kAddress = 7;

// The fields as the dialog shows them, kept as text so that "0" and "0x0" stay different.
struct Fields {
    std::u16string value, high, low;
};

void Enter(headless::Operator& op) {
    op.Type(IDC_COMPORT, u"COM1:");
    op.Type(IDC_ADDRESS, std::u16string(1, static_cast<char16_t>(u'0' + kAddress)));
    op.Type(IDC_BAUDRATE, u"9600");
    op.Type(IDC_TOTALCH, u"16");
}

Fields Read(headless::Operator& op) {
    return {op.Text(IDC_DIVALUE), op.Text(IDC_DIHIGHLATCH), op.Text(IDC_DILOWLATCH)};
}

// The session must be set before DoModal, which does not return until the dialog ends; the
// operator's steps can run only from inside it. Each session therefore finishes with PressOk.
void RunDialog(std::function<void(headless::Operator&)> session) {
    headless::SetSession(std::move(session));
    COrvaneDlg dlg(nullptr);
    dlg.DoModal();
}

// The operator reads, clears and reads again: each time the three fields.
struct Session {
    Fields read, cleared, reread;
};

// Only collects what was shown; the comparisons are made after the dialog has closed, so that the
// pseudo-terminal and the network tests can share them.
Session ReadClearRead() {
    Session seen;
    RunDialog([&](headless::Operator& op) {
        Enter(op);
        op.Click(IDC_READDI);
        seen.read = Read(op);
        op.Click(IDC_CLEARDILATCH);
        seen.cleared = Read(op);
        op.Click(IDC_READDI);
        seen.reread = Read(op);
        op.PressOk();
    });
    return seen;
}

// What the dialog shows of kSets, before and after the clear.
void ExpectValuesThenClearedLatches(const Session& seen) {
    EXPECT_EQ(seen.read.value, u"0x5ac3");
    EXPECT_EQ(seen.read.high, u"0x5a00");
    EXPECT_EQ(seen.read.low, u"0xa500");
    // Clearing shows a plain "0", while reading an empty latch shows "0x0", so the texts tell the
    // two steps apart.
    EXPECT_EQ(seen.cleared.high, u"0");
    EXPECT_EQ(seen.cleared.low, u"0");
    EXPECT_EQ(seen.reread.value, u"0x5ac3");
    EXPECT_EQ(seen.reread.high, u"0x0");
    EXPECT_EQ(seen.reread.low, u"0x0");
}

// The simulator starts with the inputs as they were before the transition; the change itself is
// made later by a command, and extra arguments go at the end.
std::vector<std::string> SimArguments(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--unit",     std::to_string(kAddress),
                                       "--channels", std::to_string(kSets.channels),
                                       "--inputs",   Hex(kSets.before)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        ASSERT_TRUE(sim_.Started());
        // The inputs change while the simulator runs, since it is this change that fills the
        // latches; starting it with the final inputs would leave nothing to latch.
        ASSERT_TRUE(sim_.Set("inputs " + Hex(kSets.after)));
        setenv("TOLV_COM1", sim_.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TOLV_COM1"); }

    // googletest makes a new fixture object for each test, so each starts its own simulator, and
    // no latch or fault carries over from another.
    SimProcess sim_{SimArguments()};
};

TEST_F(ProgramTest, ReadDIShowsTheThreeValuesAndClearDILatchClearsThem) {
    Session seen = ReadClearRead();
    EXPECT_TRUE(headless::MessageBoxes().empty());
    ExpectValuesThenClearedLatches(seen);
    // Asks the simulator itself, so that the clear is known to have reached the module and not
    // just the dialog's fields; the inputs keep their value.
    EXPECT_EQ(sim_.Command("state").front(), "unit 7 inputs 0x00005ac3 high 0x00000000 low 0x00000000");
}

TEST_F(ProgramTest, ASilentModuleGivesReadDIError) {
    ASSERT_TRUE(sim_.Set("fault silent"));
    RunDialog([&](headless::Operator& op) {
        Enter(op);
        op.Click(IDC_READDI);
        op.PressOk();
    });
    // One click gives one message, although Read DI has three values to fetch. Fatal, because the
    // box is indexed below.
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, u"Read DI error");
    EXPECT_EQ(headless::MessageBoxes()[0].caption, u"Orvane");
}

// The port is closed after each command: the next command, and another
// program, can open it.
TEST_F(ProgramTest, EachCommandLeavesThePortClosed) {
    RunDialog([&](headless::Operator& op) {
        Enter(op);
        op.Click(IDC_READDI);
        // Opened while the dialog is still up, so it is the end of the command, not the closing of
        // the dialog, that must have released the port.
        HANDLE other = uart_Open(tolvtest::ConnectionTo(sim_.Path()).c_str());
        EXPECT_NE(other, INVALID_HANDLE_VALUE);
        uart_Close(other);
        op.PressOk();
    });
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

// ---- over the network ------------------------------------------------------

// COM1: mapped to a network line in front of the module.
struct NetworkLine {
    const char* name;
    enum Kind { Ser2netRaw, Ser2netRfc2217, ModbusTcp } kind;
};

// googletest finds this by name and uses it to print the parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const NetworkLine& line, std::ostream* out) {
    *out << line.name;
}

const NetworkLine kNetworkLines[] = {
    {"Ser2netRaw", NetworkLine::Ser2netRaw},
    {"Ser2netRfc2217", NetworkLine::Ser2netRfc2217},
    {"ModbusTcp", NetworkLine::ModbusTcp},
};

class NetworkProgramTest : public testing::TestWithParam<NetworkLine> {
protected:
    void SetUp() override {
        TOLVTEST_REQUIRE_LOOPBACK();
        headless::Reset();
        const NetworkLine::Kind kind = GetParam().kind;
        if (kind != NetworkLine::ModbusTcp && !tolvtest::Ser2net::Installed())
            GTEST_SKIP() << "ser2net is not installed";
        // Started only after the checks that may skip the test. Port 0 lets the system choose a
        // free port, so tests running side by side do not collide.
        sim_ = std::make_unique<SimProcess>(SimArguments(
            kind == NetworkLine::ModbusTcp ? std::vector<std::string>{"--modbus-tcp", "127.0.0.1:0"}
                                           : std::vector<std::string>{}));
        ASSERT_TRUE(sim_->Started()) << sim_->Error();
        ASSERT_TRUE(sim_->Set("inputs " + Hex(kSets.after)));
        // With Modbus TCP the simulator's own path is already the target. With ser2net that path
        // is the serial side, and the target becomes the URL of the server in front of it.
        std::string target = sim_->Path();
        if (kind != NetworkLine::ModbusTcp) {
            server_ = std::make_unique<tolvtest::Ser2net>(
                sim_->Path(), kind == NetworkLine::Ser2netRaw ? tolvtest::Ser2net::Mode::Raw
                                                              : tolvtest::Ser2net::Mode::Rfc2217);
            ASSERT_TRUE(server_->Started());
            target = server_->Url();
        }
        setenv("TOLV_COM1", target.c_str(), 1);
    }
    // Also runs when SetUp skipped the test; unsetting a variable that was never set does no harm.
    void TearDown() override { unsetenv("TOLV_COM1"); }

    std::unique_ptr<SimProcess> sim_;
    // Declared after sim_ and so destroyed before it: ser2net is gone before the simulator whose
    // pseudo-terminal it serves.
    std::unique_ptr<tolvtest::Ser2net> server_;
};

// Expects exactly what the pseudo-terminal test expects: the kind of line must make no difference
// to the operator.
TEST_P(NetworkProgramTest, ReadDIShowsTheThreeValuesAndClearDILatchClearsThem) {
    Session seen = ReadClearRead();
    EXPECT_TRUE(headless::MessageBoxes().empty());
    ExpectValuesThenClearedLatches(seen);
    EXPECT_EQ(sim_->Command("state").front(), "unit 7 inputs 0x00005ac3 high 0x00000000 low 0x00000000");
}

// The names end up in the test names, where googletest allows only letters, digits and
// underscores, and no duplicates.
INSTANTIATE_TEST_SUITE_P(Lines, NetworkProgramTest, testing::ValuesIn(kNetworkLines),
                         [](const testing::TestParamInfo<NetworkLine>& info) { return info.param.name; });

}  // namespace
