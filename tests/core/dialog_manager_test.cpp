// The dialog manager: controls made from the template and its init data,
// text with its capacity rules, sorted lists and the tab order.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "core/backend.h"
#include "headless.h"
#include "resource.h"

namespace {

// Runs dialog 102 with a bare dialog procedure, so these tests see the
// dialog manager without the class library.
struct BareDialog {
    static inline std::function<void(HWND)> onInit;
    static INT_PTR CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_INITDIALOG) {
            if (onInit) onInit(hWnd);
            return TRUE;
        }
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(hWnd, LOWORD(wParam));
        }
        return FALSE;
    }
    static INT_PTR Run(std::function<void(HWND)> init, std::function<void(headless::Operator&)> session) {
        headless::Reset();
        onInit = std::move(init);
        headless::SetSession(std::move(session));
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(IDD_MAINDLG), nullptr, &Proc, 0);
    }
};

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
        UINT count = 99;
        BareDialog::Run(
            [&](HWND h) {
                SetDlgItemTextW(h, IDC_ADDRESS, u"ABCDEFGHIJKL");
                std::fill(std::begin(buf), std::end(buf), u'#');
                count = GetDlgItemTextW(h, IDC_ADDRESS, buf, c.capacity);
            },
            nullptr);
        EXPECT_EQ(std::u16string(buf), c.stored) << c.capacity;
        EXPECT_EQ(count, c.count) << c.capacity;
        for (int i = c.capacity; i < 32; ++i)
            ASSERT_EQ(buf[i], u'#') << "written past capacity " << c.capacity;
    }
}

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

TEST(DialogManager, TabOrderFollowsTheTemplateAndStartsOnTheFirstTabStop) {
    std::vector<int> order;
    BareDialog::Run(nullptr, [&](headless::Operator& op) {
        const core::Dialog& d = op.Dialog();
        int i = d.Focus();
        do {
            order.push_back(d.Controls()[i].tmpl.id);
            i = d.NextTabStop(i, false);
        } while (i != d.Focus() && order.size() < 20);
        EXPECT_EQ(d.Controls()[d.NextTabStop(d.Focus(), true)].tmpl.id, IDC_CLEARDILATCH);
    });
    EXPECT_EQ(order, (std::vector<int>{IDC_COMPORT, IDC_ADDRESS, IDC_BAUDRATE, IDC_TOTALCH, IDC_DIVALUE,
                                       IDC_DIHIGHLATCH, IDC_DILOWLATCH, IDC_READDI, IDC_CLEARDILATCH}));
}

TEST(DialogManager, OperatorEditsOnlyWhatCanBeEdited) {
    BareDialog::Run(nullptr, [&](headless::Operator& op) {
        core::Dialog& d = op.Dialog();
        d.Type(0, u"label");  // a label
        EXPECT_NE(d.Controls()[0].text, u"label");
        op.Type(IDC_DIVALUE, u"typed");  // result boxes are ordinary edit boxes
        EXPECT_EQ(op.Text(IDC_DIVALUE), u"typed");
        op.Type(IDC_READDI, u"button");
        EXPECT_EQ(op.Text(IDC_READDI), u"Read DI");
        op.Pick(IDC_COMPORT, 4);
        EXPECT_EQ(op.Text(IDC_COMPORT), u"COM5:");
        op.Pick(IDC_COMPORT, 5);  // past the list: no change
        EXPECT_EQ(op.Text(IDC_COMPORT), u"COM5:");
    });
}

TEST(DialogManager, OkAndCancelReachTheDialogProcedure) {
    EXPECT_EQ(BareDialog::Run(nullptr, [](headless::Operator& op) { op.PressOk(); }), IDOK);
    EXPECT_EQ(BareDialog::Run(nullptr, [](headless::Operator& op) { op.PressCancel(); }), IDCANCEL);
    EXPECT_EQ(BareDialog::Run(nullptr, nullptr), IDCANCEL);
}

TEST(DialogManager, MissingTemplateGivesMinusOne) {
    EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(999), nullptr, &BareDialog::Proc, 0),
              -1);
}

// A sorted combo box keeps its list in order whatever order items arrive in:
// case-insensitive by code unit, equal items in the order they came.
TEST(DialogManager, SortedListsStaySorted) {
    core::DialogTemplate t;
    core::ControlTemplate combo;
    combo.id = 7, combo.kind = core::ControlKind::ComboBox,
    combo.style = WS_VISIBLE | CBS_DROPDOWN | CBS_SORT;
    t.controls = {combo};
    core::DialogInitEntry e{7, 0x0403, {}};
    for (char16_t c : std::u16string(u"com3:;COM1:;Com2:;COM10:;com1:;"))
        e.data.push_back(c & 0xff), e.data.push_back(c >> 8);
    e.data.push_back(0), e.data.push_back(0);
    core::Dialog d(t, {e});
    EXPECT_EQ(d.Controls()[0].items,
              (std::vector<std::u16string>{u"COM10:", u"COM1:", u"com1:", u"Com2:", u"com3:"}));
}

}  // namespace
