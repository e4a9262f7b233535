// message_box.h - the platform's message box on FINAL CUT.
//
// A box captioned `caption` with the text and one OK button, centred over
// the window it belongs to (the terminal when there is none).  Enter, Space
// or a click on OK dismisses it, and so does Esc, as on the platform; the
// call returns only then, having run a nested event loop.  Long lines are
// wrapped to fit the terminal.
#ifndef TERMINAL_MESSAGE_BOX_H
#define TERMINAL_MESSAGE_BOX_H

#include <final/final.h>

#include <string_view>

namespace terminal {

// Returns the ID of the button that dismissed the box (IDOK).
int RunMessageBox(finalcut::FWidget* parent, finalcut::FWidget* over, std::u16string_view text,
                  std::u16string_view caption);

}  // namespace terminal

#endif  // TERMINAL_MESSAGE_BOX_H
