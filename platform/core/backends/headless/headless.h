// headless.h - the headless window system, for tests.
//
// Nothing is drawn.  SetSession, WhileNextMessageBox and Reset each hand
// this window system to the core (core/run.h).  A test plays the operator: it sets a session that runs
// once the dialog is up, and in it types into fields, presses buttons, reads
// the fields and closes the dialog.  Every message box is recorded and
// answered with its first button; a test may run an action while the next
// box is still shown, as an operator could click the dialog behind it.
#ifndef HEADLESS_H
#define HEADLESS_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend.h"

namespace headless {

struct MessageBoxRecord {
    bool hasOwner = false;
    std::u16string text;
    std::u16string caption;
    unsigned type = 0;
};

// What a test does to the running dialog, by control ID.
class Operator {
public:
    explicit Operator(core::Dialog& dialog) : dialog_(dialog) {}

    // Replaces a field's text, as typing it would.
    void Type(int id, std::u16string_view text);
    // Picks item `item` of a combo box's list.
    void Pick(int id, std::size_t item);
    // Presses a button.
    void Click(int id);
    // The caption bar's OK button, and the cancel key.
    void PressOk();
    void PressCancel();

    std::u16string Text(int id) const;
    std::vector<std::u16string> List(int id) const;
    // The ID of the control with the focus (0 when none has it).
    int FocusId() const;

    core::Dialog& Dialog() { return dialog_; }

private:
    int IndexOf(int id) const;
    core::Dialog& dialog_;
};

// Runs once the next dialog is shown; when it returns and the dialog has not
// ended, the dialog is cancelled.  Without a session a dialog is cancelled
// at once.
void SetSession(std::function<void(Operator&)> session);

// Runs while the next message box is shown, before it is answered.  The
// operator acts on the dialog behind the box.
void WhileNextMessageBox(std::function<void(Operator&)> action);

// Every message box shown since the last Reset, in order.
const std::vector<MessageBoxRecord>& MessageBoxes();

// How many dialogs have run modally since the last Reset.
int ModalRuns();

// The busy state as the views heard it since the last Reset: true when a
// command started, false when it finished.
const std::vector<bool>& CommandsRunning();

// How often the core asked to drop the operator's input since the last Reset.
int InputDrops();

// Whether this window system says it draws on the terminal (standard error
// is then not written); false after Reset.
void SetDrawsOnTerminal(bool on);

// Forgets the session, pending actions, message boxes and counts.
void Reset();

}  // namespace headless

#endif  // HEADLESS_H
