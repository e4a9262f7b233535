// Runs the program's main dialog on the headless window system against the
// recording double of the I/O library, with a test playing the operator.
#ifndef DIALOG_FIXTURE_H
#define DIALOG_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "OrvaneDlg.h"
#include "core/text.h"
#include "headless.h"
#include "resource.h"
#include "tolv_recorder.h"

// The four settings fields as the operator fills them in.
struct Settings {
    std::u16string port = u"COM1:";
    std::u16string address = u"5";
    std::u16string baud = u"9600";
    std::u16string channels = u"16";
};

// Test names and messages show field texts as UTF-8.
inline std::string Utf8(const std::u16string& text) {
    return core::ToUtf8(text);
}

// What the operator sees while a command's message box is up: the calls
// made so far and the three result fields.
struct AtTheBox {
    std::vector<tolv_recorder::Call> log;
    std::u16string value, high, low;
};

inline void Enter(headless::Operator& op, const Settings& s) {
    op.Type(IDC_COMPORT, s.port);
    op.Type(IDC_ADDRESS, s.address);
    op.Type(IDC_BAUDRATE, s.baud);
    op.Type(IDC_TOTALCH, s.channels);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        tolv_recorder::Reset();
    }

    // Runs the dialog once with `session` as the operator.
    INT_PTR Run(std::function<void(headless::Operator&)> session) {
        headless::SetSession(std::move(session));
        COrvaneDlg dlg;
        return dlg.DoModal();
    }

    static HANDLE Port() { return tolv_recorder::WorkingPort(); }
    static tolv_recorder::Script& Script() { return tolv_recorder::TheScript(); }
    static const std::vector<tolv_recorder::Call>& Log() { return tolv_recorder::Log(); }
    static const std::vector<headless::MessageBoxRecord>& Boxes() { return headless::MessageBoxes(); }

    // Records in `at` what the operator sees as the next message box is shown.
    static void RecordAtNextBox(AtTheBox& at) {
        headless::WhileNextMessageBox([&at](headless::Operator& op) {
            at.log = tolv_recorder::Log();
            at.value = op.Text(IDC_DIVALUE), at.high = op.Text(IDC_DIHIGHLATCH),
            at.low = op.Text(IDC_DILOWLATCH);
        });
    }

    // The one message box of a command: its text, with caption "Orvane",
    // MB_OK and no owner.
    static void ExpectOneBox(const std::u16string& text) {
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, text);
        EXPECT_EQ(Boxes()[0].caption, u"Orvane");
        EXPECT_EQ(Boxes()[0].type, static_cast<unsigned>(MB_OK));
        EXPECT_FALSE(Boxes()[0].hasOwner);
    }

    static void ExpectLog(const std::vector<tolv_recorder::Call>& expected) { ExpectLog(Log(), expected); }
    static void ExpectLog(const std::vector<tolv_recorder::Call>& log,
                          const std::vector<tolv_recorder::Call>& expected) {
        std::string got, want;
        for (const auto& c : log) got += tolv_recorder::Describe(c) + "\n";
        for (const auto& c : expected) want += tolv_recorder::Describe(c) + "\n";
        EXPECT_EQ(got, want);
    }
};

#endif  // DIALOG_FIXTURE_H
