// The terminal window system: core::Backend on FINAL CUT.
//
// The backend holds the FINAL CUT session.  Each dialog's view shows a
// dialog window and runs FINAL CUT's event loop until the dialog has ended;
// a command run inside it may show message boxes, each with a loop of its
// own nested in the dialog's.
#include "terminal_backend.h"

#include <unistd.h>

#include <utility>

#include "dialog_window.h"
#include "message_box.h"
#include "session.h"
#include "terminal_guard.h"

namespace terminal {
namespace {

class TerminalBackend;

class TerminalView final : public core::DialogView {
public:
    TerminalView(TerminalBackend& backend, core::Dialog& dialog);

    void Run() override;
    int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type) override;
    void ControlChanged(int index) override { window_.ControlChanged(index); }
    void WindowChanged() override { window_.WindowChanged(); }
    void StatusChanged() override { window_.StatusChanged(); }

    DialogWindow& Window() { return window_; }

private:
    TerminalBackend& backend_;
    core::Dialog& dialog_;
    Session::Scope scope_;  // FINAL CUT runs while the window exists
    DialogWindow window_;
};

class TerminalBackend final : public core::Backend {
public:
    std::unique_ptr<core::DialogView> OpenDialog(core::Dialog& dialog) override {
        return std::make_unique<TerminalView>(*this, dialog);
    }

    // A box without an owner goes over the dialog the core names (FINAL
    // CUT's application takes only one child window).
    int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned,
                       core::DialogView* over) override {
        return MessageBoxOver(over ? &static_cast<TerminalView*>(over)->Window() : nullptr, text, caption);
    }

    void DropInput() override { DropTypedAhead(); }
    bool DrawsOnTerminal() const override { return true; }

    // Over `over`, or the terminal when null.
    int MessageBoxOver(DialogWindow* over, std::u16string_view text, std::u16string_view caption) {
        Session::Scope scope(session_);
        finalcut::FWidget* parent = over ? static_cast<finalcut::FWidget*>(over) : &session_.App();
        const int result = RunMessageBox(parent, over, text, caption);
        if (over) over->SyncFocus();
        return result;
    }

    Session& TheSession() { return session_; }

private:
    Session session_;
};

TerminalView::TerminalView(TerminalBackend& backend, core::Dialog& dialog)
    : backend_(backend),
      dialog_(dialog),
      scope_(backend.TheSession()),
      window_(dialog, &backend.TheSession().App()) {}

void TerminalView::Run() {
    Session& session = backend_.TheSession();
    finalcut::FApplication& app = session.App();
    finalcut::FWidget* formerMain = finalcut::FWidget::getMainWidget();
    finalcut::FWidget::setMainWidget(&window_);
    session.SetIdleHook([this] { window_.SyncFocus(); });
    window_.Start();
    GuardTerminal();  // FINAL CUT may have set its own handlers on showing the window
    while (!dialog_.Ended() && !finalcut::FApplication::isQuit()) app.enterLoop();
    session.SetIdleHook({});
    window_.hide();
    finalcut::FWidget::setMainWidget(formerMain);
}

int TerminalView::ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned) {
    return backend_.MessageBoxOver(&window_, text, caption);
}

}  // namespace

std::unique_ptr<core::Backend> OpenTerminal(std::string& reason) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        reason = "no terminal: standard input and output must be a terminal";
        return nullptr;
    }
    return std::make_unique<TerminalBackend>();
}

}  // namespace terminal
