// Clear DI latch, driven through the dialog as an operator would.
#include "dialog_fixture.h"

using namespace tolv_recorder;

namespace {

using ClearLatchTest = DialogTest;

// The address must reach the clear call as typed, 5, without the module bit that makes it 0x1005
// in the reads. The DI value is typed too, to show that a clear leaves it alone.
TEST_F(ClearLatchTest, ClearsWithThePlainAddressAndResetsBothLatchFields) {
    std::u16string value, high, low;
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Type(IDC_DIVALUE, u"0x1234");
        op.Type(IDC_DIHIGHLATCH, u"0xff");
        op.Type(IDC_DILOWLATCH, u"0xf0");
        op.Click(IDC_CLEARDILATCH);
        // Read inside the session, because the dialog is a local of Run and is gone once Run
        // returns.
        value = op.Text(IDC_DIVALUE), high = op.Text(IDC_DIHIGHLATCH), low = op.Text(IDC_DILOWLATCH);
    });
    EXPECT_TRUE(Boxes().empty());
    ExpectLog({Open("COM1:,9600"), Clear(Port(), 5), Close(Port())});
    EXPECT_EQ(value, u"0x1234");
    EXPECT_EQ(high, u"0");
    EXPECT_EQ(low, u"0");
}

TEST_F(ClearLatchTest, EmptyAddressClearsAddressZero) {
    Run([&](headless::Operator& op) {
        // The order is port, address, baud, channels. The empty address parses as 0; the channel
        // count has no place in a clear call.
        Enter(op, {u"COM3:", u"", u"19200", u""});
        op.Click(IDC_CLEARDILATCH);
    });
    ExpectLog({Open("COM3:,19200"), Clear(Port(), 0), Close(Port())});
}

// A clear that did not happen must not look as if it had: the latch fields
// keep their values and the operator is told, before the port is closed.
struct ClearFailure {
    // What the scripted open returns. With INVALID_HANDLE_VALUE the command never gets as far as
    // using `cleared`.
    HANDLE open;
    bool cleared;
    std::u16string message;
};

void PrintTo(const ClearFailure& f, std::ostream* os) {
    *os << Utf8(f.message);
}

class ClearFailureTest : public DialogTest, public ::testing::WithParamInterface<ClearFailure> {};

TEST_P(ClearFailureTest, IsReportedAndLeavesTheLatchFields) {
    const ClearFailure& f = GetParam();
    Script().opens = {f.open};
    Script().clears = {f.cleared};
    std::u16string high, low;
    AtTheBox at;
    // Must be set before Run, which returns only when the dialog has ended. The callback writes
    // through a reference, so `at` has to outlive that run.
    RecordAtNextBox(at);
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Type(IDC_DIHIGHLATCH, u"0xff");
        op.Type(IDC_DILOWLATCH, u"0xf0");
        op.Click(IDC_CLEARDILATCH);
        high = op.Text(IDC_DIHIGHLATCH), low = op.Text(IDC_DILOWLATCH);
    });
    ExpectOneBox(f.message);
    EXPECT_EQ(high, u"0xff");
    EXPECT_EQ(low, u"0xf0");
    EXPECT_EQ(at.high, u"0xff");
    EXPECT_EQ(at.low, u"0xf0");
    // A failed open leaves no handle to close, so the log is the same during and after the box.
    if (f.open == INVALID_HANDLE_VALUE) {
        ExpectLog(at.log, {Open("COM1:,9600")});
        ExpectLog({Open("COM1:,9600")});
    } else {
        // Close is absent while the box is up and present afterwards, which pins the order of
        // message and close.
        ExpectLog(at.log, {Open("COM1:,9600"), Clear(Port(), 5)});
        ExpectLog({Open("COM1:,9600"), Clear(Port(), 5), Close(Port())});
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ClearFailureTest,
                         ::testing::Values(ClearFailure{INVALID_HANDLE_VALUE, true, u"Open Port Error"},
                                           ClearFailure{reinterpret_cast<HANDLE>(0x5eed), false,
                                                        u"Clear DI latch error"}));

TEST_F(ClearLatchTest, ButtonsDoNothingWhileItShowsItsMessage) {
    Script().clears = {false};
    headless::WhileNextMessageBox([](headless::Operator& op) {
        op.Click(IDC_CLEARDILATCH);
        op.Click(IDC_READDI);
    });
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Click(IDC_CLEARDILATCH);
    });
    ExpectOneBox(u"Clear DI latch error");
    // A nested click that got through would add a second Open here.
    ExpectLog({Open("COM1:,9600"), Clear(Port(), 5), Close(Port())});
}

}  // namespace
