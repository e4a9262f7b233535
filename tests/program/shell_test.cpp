// The application and the dialog as they start and end.
#include "dialog_fixture.h"

#include "Orvane.h"

namespace {

using ShellTest = DialogTest;

TEST_F(ShellTest, StartsWithEmptyFieldsThePortListAndFocusOnComPort) {
    std::vector<std::u16string> list;
    std::u16string texts;
    int focus = 0;
    Run([&](headless::Operator& op) {
        list = op.List(IDC_COMPORT);
        // Relies on the control ids from IDC_COMPORT to IDC_DILOWLATCH being consecutive. The
        // joined text is empty only if every field is.
        for (int id = IDC_COMPORT; id <= IDC_DILOWLATCH; ++id) texts += op.Text(id);
        focus = op.FocusId();
    });
    EXPECT_EQ(list, (std::vector<std::u16string>{u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"COM5:"}));
    EXPECT_EQ(texts, u"");
    EXPECT_EQ(focus, IDC_COMPORT);
}

TEST_F(ShellTest, PickingAPortPutsItIntoTheConnectionString) {
    Run([&](headless::Operator& op) {
        Enter(op, {u"", u"1", u"9600", u"8"});
        // The index counts from zero, so 2 is the third entry, COM3:. The port was entered as
        // empty, so the text in the connection string can only come from the pick.
        op.Pick(IDC_COMPORT, 2);
        op.Click(IDC_READDI);
    });
    ASSERT_FALSE(tolv_recorder::Log().empty());
    EXPECT_EQ(tolv_recorder::Log()[0].connection, "COM3:,9600");
}

TEST_F(ShellTest, InitDialogSetsBothIconsAndCentresTheDialog) {
    const core::Icon* big = nullptr;
    const core::Icon* small = nullptr;
    bool centred = false;
    Run([&](headless::Operator& op) {
        big = op.Dialog().BigIcon(), small = op.Dialog().SmallIcon(), centred = op.Dialog().Centred();
    });
    // Asserted rather than expected, because the pointer is dereferenced below. That happens after
    // Run has destroyed the dialog, so the icon must outlive it.
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big, small);
    ASSERT_EQ(big->images.size(), 2u);
    EXPECT_EQ(big->images[0].width, 32);
    EXPECT_EQ(big->images[1].width, 16);
    EXPECT_TRUE(centred);
}

TEST_F(ShellTest, CaptionOkAndCancelEndTheModalRunWithTheirCodes) {
    // Each Run builds a new dialog, so the first result cannot carry over into the second.
    EXPECT_EQ(Run([](headless::Operator& op) { op.PressOk(); }), IDOK);
    EXPECT_EQ(Run([](headless::Operator& op) { op.PressCancel(); }), IDCANCEL);
}

// InitInstance runs the dialog once and returns FALSE however it ended, so
// the framework ends the application instead of running a loop.
class InitInstanceTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InitInstanceTest, RunsTheDialogOnceAndReturnsFalse) {
    const bool ok = GetParam();
    // The session is set directly instead of through Run, because InitInstance creates the dialog
    // itself.
    headless::SetSession([ok](headless::Operator& op) { ok ? op.PressOk() : op.PressCancel(); });
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_EQ(headless::ModalRuns(), 1);
}

INSTANTIATE_TEST_SUITE_P(EndCodes, InitInstanceTest, ::testing::Values(true, false));

TEST_F(ShellTest, AfxWinMainEndsWhenTheDialogIsClosed) {
    headless::SetSession([](headless::Operator& op) { op.PressOk(); });
    EXPECT_EQ(AfxGetApp(), &theApp);
    // The cast is needed because LPTSTR points to non-const text. One modal run and a result of 0
    // show that the application ends with its dialog.
    EXPECT_EQ(AfxWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPTSTR>(u"--ignored"), SW_SHOW), 0);
    EXPECT_EQ(headless::ModalRuns(), 1);
}

}  // namespace
