// window_test.cpp - the program in an X11 window, driven as an operator
// drives it: Xvfb runs orvane-x11 against the simulated DI module, xdotool
// sends real key and button events, and the probe file tells what the
// window shows.  The program runs from the test tree, where it loads the
// test build of the X11 module (the shipped one with the probe's watcher).
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "resource.h"
#include "sim_launcher.h"
#include "x11_harness.h"

namespace x11test {
namespace {

constexpr auto kWait = 15s;  // generous: the sanitizer build is slow to draw

// The simulated module: unit 1, 8 channels.  The test changes its inputs
// once after the start, so that both latches hold something.
constexpr const char* kUnit = "1";
constexpr const char* kChannels = "8";
constexpr const char* kFirstInputs = "0x5a";
constexpr const char* kSecondInputs = "0x0f";
// What Read DI shows after that change: the inputs, the rises, the falls.
constexpr const char* kDiValue = "0xf";
constexpr const char* kHighLatch = "0x5";
constexpr const char* kLowLatch = "0x50";

class X11Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server_ = XServer::Start(&error);
        ASSERT_TRUE(server_) << error;
        // The characters the Unicode test types, on keys of their own.
        ASSERT_TRUE(MapKeysyms(server_->Display(), {"udiaeresis", "ssharp", "mu", "EuroSign"}, &error))
            << error;
        xdo_.emplace(server_->Display(), XDOTOOL_PROGRAM);

        sim_.emplace(
            std::vector<std::string>{"--unit", kUnit, "--channels", kChannels, "--inputs", kFirstInputs},
            simlaunch::Launch{DIMODULE_SIM_PROGRAM, simlaunch::Launch::Log::inherit, false, kWait});
        ASSERT_TRUE(sim_->Started()) << sim_->Error();
        const std::string pty = sim_->Path();

        probe_ = (std::filesystem::path(::testing::TempDir()) /
                  ("orvane-x11-probe-" + std::to_string(getpid()) + ".txt"))
                     .string();
        std::filesystem::remove(probe_);
        std::map<std::string, std::string> env = {
            {"DISPLAY", server_->Display()}, {"TOLV_COM1", pty}, {"ORVANE_X11_PROBE", probe_}};
        if (const char* suppressions = LSAN_SUPPRESSIONS; *suppressions) {
            env["LSAN_OPTIONS"] = std::string("suppressions=") + suppressions + ":print_suppressions=0";
        }
        app_ = Process::Start({{ORVANE_X11_PROGRAM}, env, false, false, -1}, &error);
        ASSERT_TRUE(app_) << error;
        const Seen up = Wait([](const Screen& s) { return s.dialog && s.viewable; });
        ASSERT_TRUE(up.ok) << "the dialog did not come up";
        window_ = up.screen.xid;
    }

    // A line to the simulator's standard input; it answers each one once
    // it has taken effect.
    void TellSim(const std::string& line) { ASSERT_TRUE(sim_->Set(line)) << sim_->Error(); }

    void TearDown() override {
        app_.reset();
        sim_.reset();
        server_.reset();
        std::filesystem::remove(probe_);
    }

    Seen Wait(const std::function<bool(const Screen&)>& until) { return WaitForScreen(probe_, until, kWait); }
    Screen Now() {
        return Wait([](const Screen&) { return true; }).screen;
    }

    // A click in the middle of control `id` (in a combo box: its text field).
    void Click(int id) {
        const Screen now = Now();
        const ControlView* c = now.Control(id);
        ASSERT_NE(c, nullptr) << id;
        const int x = c->kind == "combo" ? c->rect.x + 10 : c->rect.x + c->rect.w / 2;
        ASSERT_TRUE(xdo_->Click(window_, x, c->rect.y + c->rect.h / 2));
    }

    // Clicks into a field, selects what it holds and types `text` over it.
    void TypeInto(int id, const std::string& text) {
        Click(id);
        ASSERT_TRUE(xdo_->Key({"ctrl+a"}));
        ASSERT_TRUE(xdo_->Type(text));
        const Seen typed = Wait([&](const Screen& s) { return s.Text(id) == text; });
        ASSERT_TRUE(typed.ok) << id << " shows \"" << typed.screen.Text(id) << "\"";
    }

    void FillSettings(const std::string& address) {
        TypeInto(IDC_COMPORT, "COM1:");
        TypeInto(IDC_BAUDRATE, "9600");
        TypeInto(IDC_ADDRESS, address);
        TypeInto(IDC_TOTALCH, kChannels);
    }

    // Read DI with the module's inputs changed once since the start.
    Screen ReadDiAfterChange() {
        TellSim(std::string("inputs ") + kSecondInputs);
        FillSettings(kUnit);
        Click(IDC_READDI);
        const Seen read = Wait([](const Screen& s) { return s.Text(IDC_DILOWLATCH) != "" || s.box; });
        EXPECT_TRUE(read.ok) << "Read DI showed nothing";
        return read.screen;
    }

    void ClickBoxButton(const Screen& s, std::size_t n) {
        ASSERT_LT(n, s.buttons.size());
        const Rect& r = s.buttons[n].rect;
        ASSERT_TRUE(xdo_->Click(s.boxXid, r.x + r.w / 2, r.y + r.h / 2));
    }

    std::optional<XServer> server_;
    std::optional<Xdo> xdo_;
    std::optional<simlaunch::Simulator> sim_;
    std::optional<Process> app_;
    std::string probe_;
    unsigned long window_ = 0;
};

TEST_F(X11Dialog, WindowIsTheTemplatesDialogCentredWithIconAndFixedSize) {
    std::string error;
    const std::optional<WindowFacts> facts = QueryWindow(server_->Display(), window_, &error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->title, "Orvane");
    EXPECT_TRUE(facts->fixedSize);
    EXPECT_NEAR(facts->onScreen.x, (facts->screenW - facts->onScreen.w) / 2, 1);
    EXPECT_NEAR(facts->onScreen.y, (facts->screenH - facts->onScreen.h) / 2, 1);
    // Icon 128's two images, in colour.
    EXPECT_EQ(facts->iconSizes, (std::vector<std::pair<int, int>>{{32, 32}, {16, 16}}));
    EXPECT_GT(facts->iconColours, 2u);

    const Screen s = Now();
    // 309 x 169 dialog units on the font's base units.
    EXPECT_EQ(facts->onScreen.w, (309 * s.baseX + 2) / 4);
    // The template's client area, and the status bar below it, empty.
    EXPECT_EQ(facts->onScreen.h, (169 * s.baseY + 4) / 8 + s.statusBar.h);
    EXPECT_EQ(s.statusBar.y, (169 * s.baseY + 4) / 8);
    EXPECT_EQ(s.statusBar.w, facts->onScreen.w);
    EXPECT_GT(s.statusBar.h, 0);
    EXPECT_EQ(s.status, "");
    EXPECT_EQ(s.FocusId(), IDC_COMPORT);
    ASSERT_NE(s.Control(IDC_COMPORT), nullptr);
    EXPECT_EQ(s.Control(IDC_COMPORT)->items,
              (std::vector<std::string>{"COM1:", "COM2:", "COM3:", "COM4:", "COM5:"}));
    for (int id = IDC_COMPORT; id <= IDC_DILOWLATCH; ++id) EXPECT_EQ(s.Text(id), "") << id;
    EXPECT_EQ(s.Text(IDC_READDI), "Read DI");
    EXPECT_EQ(s.Text(IDC_CLEARDILATCH), "Clear DI latch");
    // The labels, UTF-16 in the resources, show with their full-width colon.
    ASSERT_FALSE(s.controls.empty());
    EXPECT_EQ(s.controls[0].kind, "label");
    EXPECT_EQ(s.controls[0].text.rfind("Step 1\xEF\xBC\x9A"
                                       "Select com port",
                                       0),
              0u)
        << s.controls[0].text;
    EXPECT_EQ(s.controls[1].text,
              "Step 2\xEF\xBC\x9A"
              "press button to read data");
}

TEST_F(X11Dialog, ReadDiShowsTheThreeValues) {
    const Screen s = ReadDiAfterChange();
    EXPECT_FALSE(s.box) << s.boxText;
    const Seen all = Wait([](const Screen& s) { return s.Text(IDC_DILOWLATCH) == kLowLatch; });
    EXPECT_EQ(all.screen.Text(IDC_DIVALUE), kDiValue);
    EXPECT_EQ(all.screen.Text(IDC_DIHIGHLATCH), kHighLatch);
    EXPECT_EQ(all.screen.Text(IDC_DILOWLATCH), kLowLatch);

    // The picture for the documentation, when asked for one.
    if (const char* shot = std::getenv("ORVANE_X11_SCREENSHOT"); shot && *shot) {
        ASSERT_GT(all.screen.statusBar.h, 0) << "the picture would lack the status bar";
        const std::string command = std::string("xwd -silent -id ") + std::to_string(window_) +
                                    " | xwdtopnm 2>/dev/null | pnmtopng > '" + shot + "'";
        Process sh = *Process::Start(
            {{"/bin/sh", "-c", command}, {{"DISPLAY", server_->Display()}}, false, false, -1}, nullptr);
        const std::optional<int> status = sh.WaitExit(kWait);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << command;
        EXPECT_GT(std::filesystem::file_size(shot), 1000u);
    }
}

TEST_F(X11Dialog, SilentModuleShowsReadDiErrorInABoxOverTheDialog) {
    TellSim("fault silent");
    FillSettings(kUnit);
    Click(IDC_READDI);
    const Seen shown = Wait([](const Screen& s) { return s.box && s.boxViewable; });
    ASSERT_TRUE(shown.ok) << "no message box";
    const Screen& s = shown.screen;
    EXPECT_EQ(s.caption, "Orvane");
    EXPECT_EQ(s.boxText, "Read DI error");
    ASSERT_EQ(s.buttons.size(), 1u);
    EXPECT_EQ(s.buttons[0].text, "OK");
    // Centred over the dialog.
    EXPECT_NEAR(s.boxFrame.x + s.boxFrame.w / 2, s.frame.x + s.frame.w / 2, 1);
    EXPECT_NEAR(s.boxFrame.y + s.boxFrame.h / 2, s.frame.y + s.frame.h / 2, 1);
    std::string error;
    const std::optional<WindowFacts> facts = QueryWindow(server_->Display(), s.boxXid, &error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->title, "Orvane");
    for (int id : {IDC_DIVALUE, IDC_DIHIGHLATCH, IDC_DILOWLATCH}) EXPECT_EQ(s.Text(id), "") << id;

    // OK dismisses it; the command ends and the dialog goes on.
    ClickBoxButton(s, 0);
    const Seen gone = Wait([](const Screen& s) { return !s.box; });
    ASSERT_TRUE(gone.ok) << "the box stayed";
    EXPECT_FALSE(gone.screen.ended);
    EXPECT_FALSE(app_->WaitExit(0ms));
}

// Whether the I/O library offers its reason for a failure.
bool LibraryHasReasons() {
    FILE* nm = ::popen("nm -D --defined-only '" TOLVSDK_LIBRARY "' 2>/dev/null", "r");
    if (!nm) return false;
    std::string symbols;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, nm)) > 0;) symbols.append(buffer, n);
    ::pclose(nm);
    return symbols.find(" tolv_GetLastReason\n") != std::string::npos;
}

// The library's reason shows in the status bar as the box comes up, and
// stays once it is answered.
TEST_F(X11Dialog, TheReasonForAFailureShowsInTheStatusBar) {
    if (!LibraryHasReasons()) GTEST_SKIP() << "the I/O library has no tolv_GetLastReason";
    const std::string reason = std::string("unit ") + kUnit + ": no reply at 9600 baud";
    TellSim("fault silent");
    FillSettings(kUnit);
    Click(IDC_READDI);
    const Seen shown = Wait([](const Screen& s) { return s.box && s.boxViewable; });
    ASSERT_TRUE(shown.ok) << "no message box";
    EXPECT_EQ(shown.screen.status, reason);
    ClickBoxButton(shown.screen, 0);
    const Seen gone = Wait([](const Screen& s) { return !s.box; });
    ASSERT_TRUE(gone.ok) << "the box stayed";
    EXPECT_EQ(gone.screen.status, reason);
}

// A key typed straight after a click goes to the control clicked, not to
// the one that had the focus before.
TEST_F(X11Dialog, KeysRightAfterAClickGoToTheClickedControl) {
    ASSERT_EQ(Now().FocusId(), IDC_COMPORT);
    for (const auto& [id, text] : {std::pair{IDC_BAUDRATE, "4800"}, std::pair{IDC_ADDRESS, "7"}}) {
        const Screen now = Now();
        const ControlView* c = now.Control(id);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(xdo_->ClickAndType(window_, c->rect.x + c->rect.w / 2, c->rect.y + c->rect.h / 2, text));
        const Seen typed = Wait([&](const Screen& s) { return s.Text(id) == text; });
        EXPECT_TRUE(typed.ok) << id << ": " << typed.screen.Text(id);
    }
    EXPECT_EQ(Now().Text(IDC_COMPORT), "");
}

// While Read DI waits on a silent module the status bar says so; a key
// pressed meanwhile is dropped, so the error box stays until answered.  The
// window counts the key presses it dropped: the Return must be one of them,
// which shows that it reached the window while the command ran (a key that
// came later would answer the box, one that never came would prove nothing).
TEST_F(X11Dialog, KeysPressedWhileACommandRunsAreDropped) {
    TellSim("fault silent");
    FillSettings(kUnit);
    const int droppedBefore = Now().droppedKeys;
    Click(IDC_READDI);
    ASSERT_TRUE(Wait([](const Screen& s) { return s.status == "Working..."; }).ok) << "no busy mark";
    ASSERT_TRUE(xdo_->Key({"Return"}));
    const Seen shown = Wait([](const Screen& s) { return s.box && s.boxViewable; });
    ASSERT_TRUE(shown.ok) << "no message box";
    EXPECT_EQ(shown.screen.droppedKeys, droppedBefore + 1) << "the Return did not come while the command ran";
    EXPECT_TRUE(Now().box) << "the box went without an answer";
    ClickBoxButton(shown.screen, 0);
    const Seen gone = Wait([](const Screen& s) { return !s.box && s.status != "Working..."; });
    EXPECT_TRUE(gone.ok) << "the box or the busy mark stayed";
    EXPECT_EQ(gone.screen.droppedKeys, droppedBefore + 1);
}

TEST_F(X11Dialog, ClearDiLatchSetsBothLatchBoxesToZero) {
    ReadDiAfterChange();
    ASSERT_TRUE(Wait([](const Screen& s) { return s.Text(IDC_DILOWLATCH) == kLowLatch; }).ok);
    Click(IDC_CLEARDILATCH);
    const Seen cleared =
        Wait([](const Screen& s) { return s.Text(IDC_DIHIGHLATCH) == "0" && s.Text(IDC_DILOWLATCH) == "0"; });
    EXPECT_TRUE(cleared.ok) << cleared.screen.Text(IDC_DIHIGHLATCH) << " "
                            << cleared.screen.Text(IDC_DILOWLATCH);
    EXPECT_FALSE(cleared.screen.box) << cleared.screen.boxText;
    EXPECT_EQ(cleared.screen.Text(IDC_DIVALUE), kDiValue);
}

TEST_F(X11Dialog, TabFollowsTheTemplateOrderAndEnterPressesTheFocusedButton) {
    const std::vector<int> order = {IDC_ADDRESS, IDC_BAUDRATE,     IDC_TOTALCH,
                                    IDC_DIVALUE, IDC_DIHIGHLATCH,  IDC_DILOWLATCH,
                                    IDC_READDI,  IDC_CLEARDILATCH, IDC_COMPORT};
    Click(IDC_COMPORT);
    for (int id : order) {
        ASSERT_TRUE(xdo_->Key({"Tab"}));
        const Seen moved = Wait([id](const Screen& s) { return s.FocusId() == id; });
        ASSERT_TRUE(moved.ok) << "expected focus on " << id << ", it is on " << moved.screen.FocusId();
    }
    ASSERT_TRUE(xdo_->Key({"shift+Tab"}));
    ASSERT_TRUE(Wait([](const Screen& s) { return s.FocusId() == IDC_CLEARDILATCH; }).ok);

    // Enter on the focused Read DI button runs the command.
    TellSim(std::string("inputs ") + kSecondInputs);
    FillSettings(kUnit);
    Click(IDC_TOTALCH);
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(xdo_->Key({"Tab"}));
    ASSERT_TRUE(Wait([](const Screen& s) { return s.FocusId() == IDC_READDI; }).ok);
    ASSERT_TRUE(xdo_->Key({"Return"}));
    const Seen read = Wait([](const Screen& s) { return s.Text(IDC_DILOWLATCH) == kLowLatch; });
    EXPECT_TRUE(read.ok) << "Enter did not press Read DI";
}

TEST_F(X11Dialog, ThePortListPutsThePickedItemIntoTheField) {
    const Screen now = Now();
    const ControlView* combo = now.Control(IDC_COMPORT);
    ASSERT_NE(combo, nullptr);
    // The arrow at the right end of the field opens the list.
    ASSERT_TRUE(xdo_->Click(window_, combo->rect.x + combo->rect.w - 8, combo->rect.y + combo->rect.h / 2));
    ASSERT_TRUE(xdo_->Key({"Down", "Down", "Down", "Return"}));
    const Seen picked = Wait([](const Screen& s) { return s.Text(IDC_COMPORT) == "COM3:"; });
    EXPECT_TRUE(picked.ok) << picked.screen.Text(IDC_COMPORT);
}

// The core's list keys, as in the terminal: Down and Up on the closed box
// step through the list, from an empty box to the first item; F4 and
// Alt-Down open it.
TEST_F(X11Dialog, ListKeysOnTheClosedPortBoxAreTheDialogManagers) {
    Click(IDC_COMPORT);
    ASSERT_TRUE(xdo_->Key({"Down"}));
    ASSERT_TRUE(Wait([](const Screen& s) { return s.Text(IDC_COMPORT) == "COM1:"; }).ok);
    ASSERT_TRUE(xdo_->Key({"Down", "Down", "Up"}));
    ASSERT_TRUE(Wait([](const Screen& s) { return s.Text(IDC_COMPORT) == "COM2:"; }).ok);
    for (const char* opener : {"alt+Down", "F4"}) {
        // Moves in the open list leave the field alone, and Esc closes only
        // the list: the next Down steps on from the field's item.  (Had the
        // list not opened, the keys would have stepped and then cancelled.)
        ASSERT_TRUE(xdo_->Key({opener, "Down", "Escape", "Down"}));
        Seen seen = Wait([](const Screen& s) { return s.Text(IDC_COMPORT) == "COM3:"; });
        EXPECT_TRUE(seen.ok) << opener << ": " << seen.screen.Text(IDC_COMPORT);
        // Return in the open list picks the highlighted item.
        ASSERT_TRUE(xdo_->Key({opener, "Down", "Down", "Down", "Down", "Down", "Return"}));
        seen = Wait([](const Screen& s) { return s.Text(IDC_COMPORT) == "COM5:"; });
        EXPECT_TRUE(seen.ok) << opener << ": " << seen.screen.Text(IDC_COMPORT);
        ASSERT_TRUE(xdo_->Key({"Up", "Up", "Up"}));
        ASSERT_TRUE(Wait([](const Screen& s) { return s.Text(IDC_COMPORT) == "COM2:"; }).ok);
    }
}

TEST_F(X11Dialog, TextGoesInAndComesOutAsUnicode) {
    // Typed text reaches the dialog as UTF-16 and shows again unchanged.
    TypeInto(IDC_DIVALUE, "Grüße");
    TypeInto(IDC_ADDRESS, "µ€");
}

struct Ending {
    const char* name;
    bool closeButton;  // else Esc
    long long endCode;
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class X11DialogEnds : public X11Dialog, public ::testing::WithParamInterface<Ending> {};

TEST_P(X11DialogEnds, AndTheProcessEnds) {
    if (GetParam().closeButton) {
        ASSERT_TRUE(RequestClose(server_->Display(), window_));
    } else {
        Click(IDC_ADDRESS);
        ASSERT_TRUE(xdo_->Key({"Escape"}));
    }
    const Seen ended = Wait([](const Screen& s) { return s.ended.has_value(); });
    ASSERT_TRUE(ended.ok);
    EXPECT_EQ(*ended.screen.ended, GetParam().endCode);
    EXPECT_FALSE(ended.screen.dialog);
    const std::optional<int> status = app_->WaitExit(kWait);
    ASSERT_TRUE(status) << "the process did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, X11DialogEnds,
                         ::testing::Values(Ending{"CloseButtonIsTheCaptionOk", true, 1},
                                           Ending{"EscCancels", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace x11test
