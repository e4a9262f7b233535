// The dialog manager: controls made from the template and its init data,
// text with its capacity rules, sorted lists and the tab order.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "core/backend.h"
#include "core/run.h"
#include "dialog_model.h"
#include "headless.h"
#include "resource.h"

namespace {

// Runs dialog 102 with a bare dialog procedure, so these tests see the
// dialog manager without the class library.
struct BareDialog {
    // Static, because a dialog procedure is a plain function pointer and can't carry a test's
    // lambdas. They outlive a single Run: each Run replaces onInit, while onCommand stays until a
    // test clears it.
    static inline std::function<void(HWND)> onInit;
    static inline std::function<void(int id)> onCommand;
    // The test's onCommand hears each WM_COMMAND before the procedure acts on it, so the OK or
    // Cancel that ends the dialog is heard too. Other messages return FALSE, which leaves them to
    // the dialog manager.
    static INT_PTR CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_INITDIALOG) {
            if (onInit) onInit(hWnd);
            // TRUE asks the dialog manager to set the initial focus itself, which the tab order
            // test depends on.
            return TRUE;
        }
        if (message == WM_COMMAND && onCommand) onCommand(LOWORD(wParam));
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            // The id given here becomes the result of DialogBoxParamW and so of Run.
            EndDialog(hWnd, LOWORD(wParam));
        }
        return FALSE;
    }
    // Shows the dialog modally and returns the id it ended with. Headless state is reset first,
    // then init and session are installed. Either may be null: Proc skips an empty onInit, and a
    // dialog without a session ends with IDCANCEL. onCommand is left alone, so a test sets it
    // before calling Run.
    static INT_PTR Run(std::function<void(HWND)> init, std::function<void(headless::Operator&)> session) {
        headless::Reset();
        onInit = std::move(init);
        headless::SetSession(std::move(session));
        // Returns only after the dialog has ended, so locals that init and session capture by
        // reference are still alive while the two run.
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(IDD_MAINDLG), nullptr, &Proc, 0);
    }
};

// The text has 12 characters. Capacity 13 just holds it with its terminator, 12 cuts it to 11, and
// 1 leaves room for the terminator alone. The returned count leaves the terminator out.
TEST(DialogManager, GetDlgItemTextStoresAtMostCapacityMinusOneAndTerminates) {
    const struct {
        int capacity;
        std::u16string stored;
        UINT count;
    } cases[] = {{20, u"ABCDEFGHIJKL", 12},
                 {13, u"ABCDEFGHIJKL", 12},
                 {12, u"ABCDEFGHIJK", 11},
                 {10, u"ABCDEFGHI", 9},
                 {1, u"", 0}};
    for (const auto& c : cases) {
        WCHAR buf[32];
        // No case expects 99, so a callback that never ran shows as a wrong count.
        UINT count = 99;
        BareDialog::Run(
            [&](HWND h) {
                SetDlgItemTextW(h, IDC_ADDRESS, u"ABCDEFGHIJKL");
                // The filler marks units that were never written; the loop after the run looks for
                // it.
                std::fill(std::begin(buf), std::end(buf), u'#');
                count = GetDlgItemTextW(h, IDC_ADDRESS, buf, c.capacity);
            },
            nullptr);
        EXPECT_EQ(std::u16string(buf), c.stored) << c.capacity;
        EXPECT_EQ(count, c.count) << c.capacity;
        // With capacity 10 the terminator sits at index 9, so 10 to 31 must still hold the filler.
        for (int i = c.capacity; i < 32; ++i)
            ASSERT_EQ(buf[i], u'#') << "written past capacity " << c.capacity;
    }
}

// With capacity 0 there is no room even for a terminator, so the buffer stays as it was. An
// unknown id with room in the buffer stores an empty string instead. The order of the calls
// matters, since the second one overwrites the filler that the first check looks at.
TEST(DialogManager, UnknownControlsAndZeroCapacityStoreNothing) {
    WCHAR buf[4] = {u'#', u'#', u'#', u'#'};
    BareDialog::Run(
        [&](HWND h) {
            EXPECT_EQ(GetDlgItemTextW(h, IDC_ADDRESS, buf, 0), 0u);
            EXPECT_EQ(buf[0], u'#');
            EXPECT_EQ(GetDlgItemTextW(h, 4242, buf, 4), 0u);
            EXPECT_EQ(buf[0], u'\0');
            EXPECT_FALSE(SetDlgItemTextW(h, 4242, u"x"));
        },
        nullptr);
}

// Walks forward from the initial focus until NextTabStop comes back to it, collecting ids on the
// way. Focus and NextTabStop work with indexes into Controls(), not with control ids.
TEST(DialogManager, TabOrderFollowsTheTemplateAndStartsOnTheFirstTabStop) {
    std::vector<int> order;
    BareDialog::Run(nullptr, [&](headless::Operator& op) {
        const core::Dialog& d = op.Dialog();
        int i = d.Focus();
        do {
            order.push_back(d.Controls()[i].tmpl.id);
            // The limit of 20 ends the walk if the order never returns to its start; the
            // comparison below then fails instead of the test hanging.
            i = d.NextTabStop(i, false);
        } while (i != d.Focus() && order.size() < 20);
        // One step back from the first tab stop wraps to the last.
        EXPECT_EQ(d.Controls()[d.NextTabStop(d.Focus(), true)].tmpl.id, IDC_CLEARDILATCH);
    });
    EXPECT_EQ(order, (std::vector<int>{IDC_COMPORT, IDC_ADDRESS, IDC_BAUDRATE, IDC_TOTALCH, IDC_DIVALUE,
                                       IDC_DIHIGHLATCH, IDC_DILOWLATCH, IDC_READDI, IDC_CLEARDILATCH}));
}

TEST(DialogManager, OperatorEditsOnlyWhatCanBeEdited) {
    BareDialog::Run(nullptr, [&](headless::Operator& op) {
        core::Dialog& d = op.Dialog();
        // The model's Type takes a control's index, while the operator's Type below takes its id.
        d.Type(0, u"label");  // a label
        EXPECT_NE(d.Controls()[0].text, u"label");
        op.Type(IDC_DIVALUE, u"typed");  // result boxes are ordinary edit boxes
        EXPECT_EQ(op.Text(IDC_DIVALUE), u"typed");
        op.Type(IDC_READDI, u"button");
        EXPECT_EQ(op.Text(IDC_READDI), u"Read DI");
        // Pick counts from 0, so 4 is the fifth and last port.
        op.Pick(IDC_COMPORT, 4);
        EXPECT_EQ(op.Text(IDC_COMPORT), u"COM5:");
        op.Pick(IDC_COMPORT, 5);  // past the list: no change
        EXPECT_EQ(op.Text(IDC_COMPORT), u"COM5:");
    });
}

TEST(DialogManager, OkAndCancelReachTheDialogProcedure) {
    EXPECT_EQ(BareDialog::Run(nullptr, [](headless::Operator& op) { op.PressOk(); }), IDOK);
    EXPECT_EQ(BareDialog::Run(nullptr, [](headless::Operator& op) { op.PressCancel(); }), IDCANCEL);
    // With no session to press anything, the dialog still ends, as if cancelled.
    EXPECT_EQ(BareDialog::Run(nullptr, nullptr), IDCANCEL);
}

TEST(DialogManager, MissingTemplateGivesMinusOneAndTheReasonForTheProcess) {
    // Clears a reason left by an earlier test, so the one read below can only come from this call.
    // It is cleared again at the end for the tests that follow.
    core::ClearFailure();
    EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(999), nullptr, &BareDialog::Proc, 0),
              -1);
    EXPECT_EQ(core::Failure(),
              std::optional<std::string>("dialog 999: no such dialog in the program's resources"));
    core::ClearFailure();
}

TEST(DialogManager, WithoutAWindowSystemTheDialogFailsWithAReason) {
    core::ClearFailure();
    // The dialog's template exists here, so the missing window system is what makes the call
    // return -1.
    core::UseWindowSystem(nullptr);
    EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(IDD_MAINDLG), nullptr,
                              &BareDialog::Proc, 0),
              -1);
    EXPECT_EQ(core::Failure(), std::optional<std::string>("dialog 102: no window system to show it on"));
    core::ClearFailure();
}

// The busy state: the view hears of a push button's command around the
// dialog procedure's handling of it, and of no other command.
TEST(DialogManager, ThePushButtonsCommandRunsBetweenTheBusyHooksCalls) {
    // Read DI is heard while its busy call is open, which gives {true}. By the time OK is heard
    // the closing call has come too, giving {true, false}. OK adds nothing itself, so the list is
    // the same after the dialog has ended.
    std::vector<std::vector<bool>> heard;  // at each command, what the view had heard
    BareDialog::onCommand = [&](int) { heard.push_back(headless::CommandsRunning()); };
    BareDialog::Run(nullptr, [&](headless::Operator& op) {
        op.Click(IDC_READDI);
        op.PressOk();
    });
    // The callback refers to the local heard and would outlive it if it stayed installed.
    BareDialog::onCommand = nullptr;
    EXPECT_EQ(heard, (std::vector<std::vector<bool>>{{true}, {true, false}}));
    EXPECT_EQ(headless::CommandsRunning(), (std::vector<bool>{true, false}));
}

// Before every message box the core shows the I/O's reason for the failure
// on the status line of the box's dialog (an owner's, else the innermost
// one's), says it on standard error unless the window system draws on the
// terminal, and drops the input typed ahead.  The box takes the busy mark
// down, with a reason or without one, and input is dropped again at the
// command's end only when no box came up (a key typed after the box closed
// is the operator's).
TEST(DialogManager, BeforeAMessageBoxTheReasonShowsAndTypedAheadInputIsDropped) {
    static std::string reason;
    const auto source = [] { return reason; };
    const std::u16string said = u"unit 1: no reply at 9600 baud";
    const struct Case {
        const char* what;
        core::FailureReasonSource source;
        std::string reason;
        bool owned;
        bool onTerminal;
        std::u16string statusWithBox, statusAfter;
        std::string standardError;
        int dropsAtEnd;
    } cases[] = {
        {"a window: status bar and stderr", source, "unit 1: no reply at 9600 baud", true, false, said, said,
         "core_tests: unit 1: no reply at 9600 baud\n", 0},
        {"the terminal: its status line only", source, "unit 1: no reply at 9600 baud", true, true, said,
         said, "", 0},
        {"a box without an owner: the innermost dialog's line", source, "unit 1: no reply at 9600 baud",
         false, true, said, said, "", 0},
        {"no reason: the busy mark still goes", source, "", true, false, u"", u"", "", 0},
        {"no reason source handed over", nullptr, "", true, false, u"", u"", "", 0},
    };
    for (const Case& c : cases) {
        reason = c.reason;
        core::UseFailureReasonSource(c.source);
        HWND dialog = nullptr;
        BareDialog::onCommand = [&](int id) {
            if (id == IDC_READDI) MessageBoxW(c.owned ? dialog : nullptr, u"Read DI error", u"Orvane", MB_OK);
        };
        std::u16string withBox, after;
        int dropsWithBox = -1;
        testing::internal::CaptureStderr();
        BareDialog::Run([&](HWND h) { dialog = h; },
                        [&](headless::Operator& op) {
                            headless::SetDrawsOnTerminal(c.onTerminal);
                            headless::WhileNextMessageBox([&](headless::Operator& behind) {
                                withBox = behind.Dialog().StatusLine();
                                dropsWithBox = headless::InputDrops();
                            });
                            op.Click(IDC_READDI);
                            after = op.Dialog().StatusLine();
                        });
        const std::string standardError = testing::internal::GetCapturedStderr();
        BareDialog::onCommand = nullptr;
        core::UseFailureReasonSource(nullptr);
        EXPECT_EQ(withBox, c.statusWithBox) << c.what;
        EXPECT_EQ(after, c.statusAfter) << c.what;
        EXPECT_EQ(standardError, c.standardError) << c.what;
        EXPECT_EQ(dropsWithBox, 1) << c.what << ": input dropped before the box";
        EXPECT_EQ(headless::InputDrops(), 1 + c.dropsAtEnd) << c.what << ": when the command ended";
    }
}

// A box without an owner goes over the dialog that runs innermost: a dialog
// opened by a command while it is up, the one behind it once it has ended.
TEST(DialogManager, ABoxWithoutAnOwnerGoesOverTheInnermostDialog) {
    const core::Dialog* outer = nullptr;
    const core::Dialog* inner = nullptr;
    std::vector<const core::Dialog*> behind;  // the dialog behind each box
    const auto box = [&] {
        headless::WhileNextMessageBox([&](headless::Operator& op) { behind.push_back(&op.Dialog()); });
        MessageBoxW(nullptr, u"Read DI error", u"Orvane", MB_OK);
    };
    BareDialog::onCommand = [&](int id) {
        if (id == IDC_CLEARDILATCH) box();
        if (id != IDC_READDI) return;
        headless::SetSession([&](headless::Operator& op) {
            inner = &op.Dialog();
            op.Click(IDC_CLEARDILATCH);
        });
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(IDD_MAINDLG), nullptr, &BareDialog::Proc,
                        0);
        box();
    };
    BareDialog::Run(nullptr, [&](headless::Operator& op) {
        outer = &op.Dialog();
        op.Click(IDC_READDI);
    });
    BareDialog::onCommand = nullptr;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(behind, (std::vector<const core::Dialog*>{inner, outer}));
    EXPECT_EQ(headless::ModalRuns(), 2);
}

// A command that shows no box ends with the input typed meanwhile dropped,
// also after a command that showed one: the box counts for its own command.
TEST(DialogManager, ACommandWithoutABoxDropsWhatWasTypedWhileItRan) {
    const std::u16string busy(core::kBusyMark);
    std::u16string during;
    BareDialog::onCommand = [](int id) {
        if (id == IDC_READDI) MessageBoxW(nullptr, u"Read DI error", u"Orvane", MB_OK);
    };
    std::vector<int> drops;
    std::u16string after;
    BareDialog::Run(nullptr, [&](headless::Operator& op) {
        op.Click(IDC_READDI);
        drops.push_back(headless::InputDrops());
        BareDialog::onCommand = [&](int id) {
            if (id == IDC_READDI) during = op.Dialog().StatusLine();
        };
        op.Click(IDC_READDI);
        drops.push_back(headless::InputDrops());
        after = op.Dialog().StatusLine();
    });
    BareDialog::onCommand = nullptr;
    EXPECT_EQ(drops, (std::vector<int>{1, 2})) << "the box's drop, then the second command's";
    EXPECT_EQ(during, busy);
    EXPECT_EQ(after, u"");
}

// The program's own dialog as the core makes it, with every WM_COMMAND
// recorded, for the key rules.
struct KeyedDialog {
    core::DialogModel dialog;
    std::vector<int> commands;

    // Builds the model from the program's resources. A replacement takes the place of the template
    // only: the init data, and with it the port list, still comes from the resources. Both
    // resources must exist and parse, as their results are dereferenced directly.
    static core::DialogModel Make(const core::DialogTemplate* replacement) {
        const core::ResourceFile& file = core::ProgramResources();
        const core::ResourceId name = core::ResourceId::Number(IDD_MAINDLG);
        const core::Resource* res = file.Find(core::ResourceId::Number(RT_DIALOG), name);
        const core::Resource* init = file.Find(core::ResourceId::Number(RT_DLGINIT), name);
        return core::DialogModel(replacement ? *replacement : *core::ParseDialogTemplate(res->data),
                                 *core::ParseDialogInit(init->data));
    }
    // The handler captures this, so the object must stay where it was built and not be copied or
    // moved. It is installed before the dialog starts, so no command goes unrecorded.
    explicit KeyedDialog(const core::DialogTemplate* replacement = nullptr) : dialog(Make(replacement)) {
        dialog.SetCommandHandler([this](int id, int) {
            commands.push_back(id);
            if (id == IDOK || id == IDCANCEL) dialog.End(id);
        });
        dialog.StartWithFocus();
    }
    // Tests name controls by id, while the model's focus is an index; this and FocusId translate
    // between the two.
    void FocusOn(int id) { dialog.SetFocus(dialog.IndexOf(id)); }
    int FocusId() const { return dialog.Controls()[dialog.Focus()].tmpl.id; }
};

// Both window systems map their keys to these and apply only what is left.
TEST(DialogManager, KeyRulesAreTheDialogManagers) {
    using core::DialogKey;
    using core::KeyResult;
    // comboText is typed into the Com Port box before the key, and comboAfter is what the box must
    // hold after it, whichever control has the focus. A PassOn row also checks that the key
    // changed nothing: same focus, no command, same text.
    const struct Case {
        const char* what;
        int focus;
        std::u16string comboText;
        DialogKey key;
        bool listOpen;
        KeyResult result;
        int focusAfter;
        std::vector<int> commands;
        std::u16string comboAfter;
    } cases[] = {
        {"Tab goes to the next tab stop",
         IDC_COMPORT,
         u"",
         DialogKey::Tab,
         false,
         KeyResult::Done,
         IDC_ADDRESS,
         {},
         u""},
        {"Tab wraps", IDC_CLEARDILATCH, u"", DialogKey::Tab, false, KeyResult::Done, IDC_COMPORT, {}, u""},
        {"Shift-Tab wraps back",
         IDC_COMPORT,
         u"",
         DialogKey::BackTab,
         false,
         KeyResult::Done,
         IDC_CLEARDILATCH,
         {},
         u""},
        {"Tab is the open list's",
         IDC_COMPORT,
         u"",
         DialogKey::Tab,
         true,
         KeyResult::PassOn,
         IDC_COMPORT,
         {},
         u""},
        {"Enter presses the focused button",
         IDC_READDI,
         u"",
         DialogKey::Enter,
         false,
         KeyResult::Done,
         IDC_READDI,
         {IDC_READDI},
         u""},
        {"Space presses the focused button",
         IDC_CLEARDILATCH,
         u"",
         DialogKey::Space,
         false,
         KeyResult::Done,
         IDC_CLEARDILATCH,
         {IDC_CLEARDILATCH},
         u""},
        {"Enter in a field without a default button",
         IDC_ADDRESS,
         u"",
         DialogKey::Enter,
         false,
         KeyResult::PassOn,
         IDC_ADDRESS,
         {},
         u""},
        {"Space in a field is typed",
         IDC_ADDRESS,
         u"",
         DialogKey::Space,
         false,
         KeyResult::PassOn,
         IDC_ADDRESS,
         {},
         u""},
        {"Enter chooses in an open list",
         IDC_COMPORT,
         u"",
         DialogKey::Enter,
         true,
         KeyResult::PassOn,
         IDC_COMPORT,
         {},
         u""},
        {"Esc cancels",
         IDC_ADDRESS,
         u"",
         DialogKey::Escape,
         false,
         KeyResult::Done,
         IDC_ADDRESS,
         {IDCANCEL},
         u""},
        {"Esc closes an open list only",
         IDC_COMPORT,
         u"",
         DialogKey::Escape,
         true,
         KeyResult::PassOn,
         IDC_COMPORT,
         {},
         u""},
        {"Alt-Down opens the list",
         IDC_COMPORT,
         u"",
         DialogKey::OpenList,
         false,
         KeyResult::OpenList,
         IDC_COMPORT,
         {},
         u""},
        {"Alt-Down in a field",
         IDC_ADDRESS,
         u"",
         DialogKey::OpenList,
         false,
         KeyResult::PassOn,
         IDC_ADDRESS,
         {},
         u""},
        {"Down from an empty box picks the first item",
         IDC_COMPORT,
         u"",
         DialogKey::Down,
         false,
         KeyResult::Done,
         IDC_COMPORT,
         {},
         u"COM1:"},
        {"Up from an empty box picks the first item",
         IDC_COMPORT,
         u"",
         DialogKey::Up,
         false,
         KeyResult::Done,
         IDC_COMPORT,
         {},
         u"COM1:"},
        {"Down from a typed text picks the first item",
         IDC_COMPORT,
         u"ttyUSB0",
         DialogKey::Down,
         false,
         KeyResult::Done,
         IDC_COMPORT,
         {},
         u"COM1:"},
        {"Down picks the next item",
         IDC_COMPORT,
         u"COM2:",
         DialogKey::Down,
         false,
         KeyResult::Done,
         IDC_COMPORT,
         {},
         u"COM3:"},
        {"Up picks the item before",
         IDC_COMPORT,
         u"COM2:",
         DialogKey::Up,
         false,
         KeyResult::Done,
         IDC_COMPORT,
         {},
         u"COM1:"},
        {"Down stops at the last item",
         IDC_COMPORT,
         u"COM5:",
         DialogKey::Down,
         false,
         KeyResult::Done,
         IDC_COMPORT,
         {},
         u"COM5:"},
        {"Down in an open list is the list's",
         IDC_COMPORT,
         u"COM2:",
         DialogKey::Down,
         true,
         KeyResult::PassOn,
         IDC_COMPORT,
         {},
         u"COM2:"},
        {"Down in a field",
         IDC_ADDRESS,
         u"",
         DialogKey::Down,
         false,
         KeyResult::PassOn,
         IDC_ADDRESS,
         {},
         u""},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so recorded commands, focus and text don't carry over.
        KeyedDialog d;
        // Text equal to an item counts as that item's position: after "COM2:" Down gives "COM3:".
        // Text that matches no item, such as "ttyUSB0", has no position, so Down starts at the
        // first.
        d.dialog.Type(d.dialog.IndexOf(IDC_COMPORT), c.comboText);
        d.FocusOn(c.focus);
        EXPECT_EQ(d.dialog.Key(c.key, c.listOpen), c.result) << c.what;
        EXPECT_EQ(d.FocusId(), c.focusAfter) << c.what;
        EXPECT_EQ(d.commands, c.commands) << c.what;
        EXPECT_EQ(d.dialog.Find(IDC_COMPORT)->text, c.comboAfter) << c.what;
    }
}

// A template with a default push button: Enter anywhere presses it.
TEST(DialogManager, EnterPressesTheDefaultButtonFromAnyControl) {
    // A copy to modify; the program's own template has no default button, as the key table's Enter
    // row in a field shows.
    core::DialogTemplate t = KeyedDialog::Make(nullptr).Template();
    for (core::ControlTemplate& c : t.controls) {
        // BS_PUSHBUTTON is 0 and BS_DEFPUSHBUTTON is 1, so setting the bit is enough to change the
        // button's type.
        if (c.id == IDC_CLEARDILATCH) c.style |= BS_DEFPUSHBUTTON;
    }
    KeyedDialog d(&t);
    d.FocusOn(IDC_ADDRESS);
    EXPECT_EQ(d.dialog.Key(core::DialogKey::Enter, false), core::KeyResult::Done);
    EXPECT_EQ(d.commands, (std::vector<int>{IDC_CLEARDILATCH}));
    // A focused button wins over the default one: Enter now presses Read DI, not Clear DI latch.
    d.FocusOn(IDC_READDI);
    d.dialog.Key(core::DialogKey::Enter, false);
    EXPECT_EQ(d.commands, (std::vector<int>{IDC_CLEARDILATCH, IDC_READDI}));
}

// A sorted combo box keeps its list in order whatever order items arrive in:
// case-insensitive by code unit, equal items in the order they came.
TEST(DialogManager, SortedListsStaySorted) {
    // Built by hand, because the program's own port list arrives already in order and would not
    // show any sorting.
    core::DialogTemplate t;
    core::ControlTemplate combo;
    combo.id = 7, combo.kind = core::ControlKind::ComboBox,
    combo.style = WS_VISIBLE | CBS_DROPDOWN | CBS_SORT;
    t.controls = {combo};
    core::DialogInitEntry e{7, 0x0403, {}};
    // Writes each UTF-16 unit low byte first, so 'c' becomes 0x63, 0x00. A semicolon ends each
    // item, and a zero unit ends the whole text.
    for (char16_t c : std::u16string(u"com3:;COM1:;Com2:;COM10:;com1:;"))
        e.data.push_back(c & 0xff), e.data.push_back(c >> 8);
    e.data.push_back(0), e.data.push_back(0);
    core::DialogModel d(t, {e});
    // COM10: comes before COM1: because their fifth characters differ, and '0' (0x30) is less than
    // ':' (0x3A). COM1: and com1: are equal without case, so they keep their order of arrival.
    EXPECT_EQ(d.Controls()[0].items,
              (std::vector<std::u16string>{u"COM10:", u"COM1:", u"com1:", u"Com2:", u"com3:"}));
}

}  // namespace
