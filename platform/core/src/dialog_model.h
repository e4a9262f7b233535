// dialog_model.h - the core library's own side of a dialog.
//
// DialogModel is the core::Dialog a window system sees, plus what only the
// dialog manager may do to it: set a control's text for the program, the
// icons and the centring, start the focus, end the modal run, and run the
// modal loop through a window system's view.  The view is told of every
// change the program makes, and of every change of the status line: the
// busy mark around each command, a failure's reason shown for a message
// box.
#ifndef CORE_DIALOG_MODEL_H
#define CORE_DIALOG_MODEL_H

#include <functional>
#include <memory>

#include "core/backend.h"

namespace core {

class DialogModel final : public Dialog {
public:
    DialogModel(DialogTemplate tmpl, const std::vector<DialogInitEntry>& init);

    // core::Dialog
    const DialogTemplate& Template() const override { return tmpl_; }
    const std::vector<Control>& Controls() const override { return controls_; }
    bool HasCaptionOk() const override;
    const Icon* BigIcon() const override { return bigIcon_; }
    const Icon* SmallIcon() const override { return smallIcon_; }
    bool Centred() const override { return centred_; }
    void Type(int index, std::u16string text) override;
    void Pick(int index, std::size_t item) override;
    void Press(int index) override;
    void PressOk() override;
    void PressCancel() override;
    KeyResult Key(DialogKey key, bool listOpen) override;
    int Focus() const override { return focus_; }
    void SetFocus(int index) override;
    int NextTabStop(int index, bool backwards) const override;
    const std::u16string& StatusLine() const override { return status_; }
    bool Busy() const override { return commandRunning_; }
    bool Ended() const override { return ended_; }
    std::intptr_t EndCode() const override { return endCode_; }

    // ---- The dialog manager's side ----------------------------------------
    // Where WM_COMMAND goes: (control id, notification).
    void SetCommandHandler(std::function<void(int id, int notification)> handler) {
        onCommand_ = std::move(handler);
    }
    // The program's changes; the view, when there is one, shows them.
    bool SetText(int id, std::u16string text);
    void SetIcon(bool big, const Icon* icon);
    void SetCentred();
    void StartWithFocus() { focus_ = NextTabStop(-1, false); }
    void End(std::intptr_t code) { ended_ = true, endCode_ = code; }
    // A message box is about to come up over the dialog: the status line
    // says `reason` until the next command (an empty reason leaves a
    // former one, but takes the busy mark down), and once the running
    // command ends, what was typed after the box is kept.
    void MessageBoxComing(std::u16string reason);

    // Runs the dialog modally on `backend` until it has ended.
    void RunModal(Backend& backend);
    // The view while the dialog runs; null before and after.
    DialogView* View() const { return view_.get(); }

private:
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(controls_.size()); }
    void Command(int id, int notification);
    void SetStatus(std::u16string status);
    KeyResult StepList(int index, bool backwards);

    DialogTemplate tmpl_;
    std::vector<Control> controls_;
    const Icon* bigIcon_ = nullptr;
    const Icon* smallIcon_ = nullptr;
    bool centred_ = false;
    int focus_ = -1;
    bool ended_ = false;
    bool commandRunning_ = false;
    bool messageBoxShown_ = false;  // by the command that runs
    std::intptr_t endCode_ = 0;
    std::u16string status_;
    Backend* backend_ = nullptr;  // while the dialog runs modally
    std::function<void(int, int)> onCommand_;
    std::unique_ptr<DialogView> view_;
};

}  // namespace core

#endif  // CORE_DIALOG_MODEL_H
