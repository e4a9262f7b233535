// The terminal window system: core::Backend on FINAL CUT.
//
// One instance, TheBackend(), holds the FINAL CUT session.  RunModal shows
// a dialog window and runs FINAL CUT's event loop until the dialog has
// ended; a command run inside it may show message boxes, each with a loop
// of its own nested in the dialog's.
#include "core/backend.h"
#include "core/failure_reason.h"

#include <utility>

#include "dialog_window.h"
#include "message_box.h"
#include "session.h"
#include "terminal_guard.h"

namespace terminal {
namespace {

DialogWindow* WindowOf(core::Dialog* dialog) {
    return dialog ? static_cast<DialogWindow*>(dialog->backendData) : nullptr;
}

class TerminalBackend final : public core::Backend {
public:
    void RunModal(core::Dialog& dialog) override {
        Session::Scope scope(session_);
        finalcut::FApplication& app = session_.App();
        DialogWindow window(dialog, &app);
        DialogWindow* const formerActive = std::exchange(active_, &window);
        finalcut::FWidget* formerMain = finalcut::FWidget::getMainWidget();
        finalcut::FWidget::setMainWidget(&window);
        session_.SetIdleHook([&window] { window.SyncFocus(); });
        window.Start();
        GuardTerminal();  // FINAL CUT may have set its own handlers on showing the window
        while (!dialog.Ended() && !finalcut::FApplication::isQuit()) app.enterLoop();
        if (!dialog.Ended()) dialog.PressCancel();
        session_.SetIdleHook({});
        window.hide();
        finalcut::FWidget::setMainWidget(formerMain);
        active_ = formerActive;
    }

    int ShowMessageBox(core::Dialog* owner, std::u16string_view text, std::u16string_view caption,
                       unsigned /*type: MB_OK, the one kind the program shows*/) override {
        Session::Scope scope(session_);
        // Over its owner; a box without one goes over the dialog that is up
        // (FINAL CUT's application takes only one child window).
        DialogWindow* over = owner ? WindowOf(owner) : active_;
        // The library's reason for the failure the box tells of, below the
        // dialog; and nothing typed before the box was up answers it.
        if (over) over->ShowReason(core::LastFailureReason());
        DropTypedAhead();
        finalcut::FWidget* parent = over ? static_cast<finalcut::FWidget*>(over) : &session_.App();
        const int result = RunMessageBox(parent, over, text, caption);
        if (over) over->SyncFocus();
        return result;
    }

    void ControlChanged(core::Dialog& dialog, int index) override {
        if (DialogWindow* window = WindowOf(&dialog)) window->ControlChanged(index);
    }

    void WindowChanged(core::Dialog& dialog) override {
        if (DialogWindow* window = WindowOf(&dialog)) window->WindowChanged();
    }

private:
    Session session_;
    DialogWindow* active_ = nullptr;  // the innermost dialog up
};

}  // namespace
}  // namespace terminal

core::Backend& core::TheBackend() {
    static terminal::TerminalBackend backend;
    return backend;
}
