// x11_backend.h - the X11 window system (core::Backend on FLTK).
//
// OpenX11 opens the X display and returns the window system.  Each dialog's
// view gets a DialogWindow and its own event loop; a message box nests
// another loop inside the command that shows it, centred over the dialog
// the core names.  The backend keeps the running dialogs and the open
// message boxes, innermost last, so that a watcher can be told what is
// shown.
//
// The module entry (module_entry.cpp) opens it without a watcher; the test
// build of the module (probe_entry.cpp) gives it one that writes the
// screen to a file for the tests.
#ifndef X11_BACKEND_H
#define X11_BACKEND_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backend.h"

namespace x11 {

class DialogWindow;
class MessageBox;

// Told after every pass of an event loop, and whenever a window comes or
// goes, what the window system shows, and how many key presses it has
// dropped so far as made while a command ran.
class Watcher {
public:
    virtual void Shown(const std::vector<DialogWindow*>& dialogs, const std::vector<MessageBox*>& boxes,
                       std::optional<std::intptr_t> lastEndCode, int droppedKeys) = 0;

protected:
    ~Watcher() = default;
};

// The X11 window system, living until the process ends; null with the
// reason in `reason` when the X display cannot be opened.  `watcher` may be
// null.
core::Backend* OpenX11(std::string& reason, Watcher* watcher);

}  // namespace x11

#endif  // X11_BACKEND_H
