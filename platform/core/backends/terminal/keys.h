// keys.h - the terminal's keys that the dialog manager gives a meaning to.
//
// A key reaching a control's widget is first looked up here; one that maps
// to a core::DialogKey goes to the core's key rules (core::Dialog::Key:
// Tab order, the focused or default button, Esc, Ctrl-C, the combo box's
// list keys), and only what those leave alone goes on to FINAL CUT's widget:
// typing and the editing keys of an edit box, moves through an open list.
// The terminal is in raw mode, so Ctrl-C arrives here as a key, not SIGINT.
#ifndef TERMINAL_KEYS_H
#define TERMINAL_KEYS_H

#include <final/final.h>

#include <optional>

#include "core/backend.h"

namespace terminal {

// The dialog key that `key` is; none for the widget's own keys.
std::optional<core::DialogKey> DialogKeyOf(finalcut::FKey key);

}  // namespace terminal

#endif  // TERMINAL_KEYS_H
