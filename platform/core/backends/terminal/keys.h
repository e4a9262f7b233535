// keys.h - what a key does in a dialog, before FINAL CUT's widget sees it.
//
// The dialog manager's keys come first: Esc cancels the dialog (unless a
// combo box's list is open: then Esc only closes the list), Ctrl-C cancels
// it always (the terminal is in raw mode, so Ctrl-C is a key here, not
// SIGINT), and Enter or Space presses the push button that has the focus.  Every other key goes
// to the widget: typing and the editing keys to an edit box, Tab and
// Shift-Tab to FINAL CUT's focus chain (the template's order, see
// dialog_window.h), F4, Alt-Down, Up and Down to a combo box.
#ifndef TERMINAL_KEYS_H
#define TERMINAL_KEYS_H

#include <final/final.h>

#include "layout.h"

namespace terminal {

enum class KeyAction {
    PassOn,  // the widget handles it
    Cancel,  // the dialog's cancel (IDCANCEL)
    Press,   // press the focused push button
};

KeyAction ActionFor(finalcut::FKey key, Look focused, bool listOpen);

}  // namespace terminal

#endif  // TERMINAL_KEYS_H
