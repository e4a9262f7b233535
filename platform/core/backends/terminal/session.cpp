// The FINAL CUT application of session.h.  It uses FINAL CUT's public
// interface only; what goes around it is in finalcut_workarounds.h.
#include "session.h"

#include <cstdint>

#include "terminal_guard.h"

namespace terminal {
namespace {

// FINAL CUT reads options from its argument vector; the program's command
// line is not read, so it gets only a name.
int argumentCount = 1;
char programName[] = "orvane";
char* arguments[] = {programName, nullptr};

// How long FINAL CUT waits for the rest of an escape sequence before a lone
// Esc counts as the Esc key.  A terminal, tmux and SSH send a sequence's
// bytes together; 20 ms is far more than they take apart, and keeps Esc
// prompt.
constexpr std::uint64_t kEscapeTimeoutUs = 20000;

// FINAL CUT's event loop sleeps this long when no input is pending (it does
// not wake for a key that comes in meanwhile), so it bounds the delay of
// every key.
constexpr std::uint64_t kInputPollUs = 10000;

}  // namespace

class Session::Application final : public finalcut::FApplication {
public:
    explicit Application(const std::function<void()>& idle)
        : FApplication(argumentCount, arguments), idle_(idle) {
        finalcut::FKeyboard::setKeypressTimeout(kEscapeTimeoutUs);
        finalcut::FKeyboard::setReadBlockingTime(kInputPollUs);
        finalcut::FKeyboard::getInstance().setPressCommand(
            finalcut::FKeyboardCommand([this] { KeyPressed(); }));
    }

private:
    void processExternalUserEvent() override {
        if (idle_) idle_();
    }

    // Ctrl-Z suspends the program (terminal_guard.h).
    //
    // FINAL CUT reads keys and clicks together, then hands over all the keys
    // before any of the clicks, so a key typed right after a click would go
    // to the control that had the focus before it.  Here the clicks read
    // before a key take effect first, and the key goes to the widget that has
    // the focus then.  The rest is FINAL CUT's own key handling (Ctrl-L
    // redraws; key down and key press to the keyboard widget); the program
    // has no menus or accelerators, which FINAL CUT would try next.
    void KeyPressed() {
        finalcut::FMouseControl& mouse = finalcut::FMouseControl::getInstance();
        if (mouse.hasDataInQueue()) {
            mouse.processQueuedInput();
            if (finalcut::FWidget* focus = getFocusWidget()) setKeyboardWidget(focus);
            if (idle_) idle_();
        }
        const finalcut::FKey key = finalcut::FKeyboard::getInstance().getKey();
        if (key == finalcut::FKey::Ctrl_z) {
            // Stopped until fg; then the whole screen is drawn anew.
            SuspendTerminal(finalcut::FTermData::getInstance().isCursorHidden());
            redraw();
            forceTerminalUpdate();
            return;
        }
        if (key == finalcut::FKey::Ctrl_l) {
            redraw();
            return;
        }
        finalcut::FWidget* target = getKeyboardWidget();
        finalcut::FKeyEvent down(finalcut::Event::KeyDown, key);
        sendEvent(target, &down);
        finalcut::FKeyEvent press(finalcut::Event::KeyPress, key);
        sendEvent(target, &press);
    }

    const std::function<void()>& idle_;
};

Session::Session() = default;
Session::~Session() = default;

Session::Scope::Scope(Session& session) : session_(session) {
    if (session_.depth_++ > 0) return;
    SaveTerminal();
    session_.app_ = std::make_unique<Application>(session_.idle_);
    GuardTerminal();
}

Session::Scope::~Scope() {
    if (--session_.depth_ > 0) return;
    session_.app_.reset();
    ScreenReleased();
    RestoreTerminal();
}

finalcut::FApplication& Session::App() {
    return *app_;
}

}  // namespace terminal
