// probe.h - a test aid: what the X11 window system shows, written to a file.
//
// The windows describe themselves (DialogWindow::Describe,
// MessageBox::Describe) in the records of window_description.h.  Only the
// test build of the module (probe_entry.cpp, probe.cpp) writes them: when the
// environment variable ORVANE_X11_PROBE names a file, it writes there what
// is on the screen each time it changes: the dialog's X
// window, the widget of every control with its place and the text it shows,
// the focus, and any message box with its buttons.  Tests drive the program
// with real X input events and read the outcome here.  The file is replaced
// whole (written beside it, then renamed), so a reader never sees half of it.
//
// The format is UTF-8 text, one record a line; numbers are separated by
// spaces, and a text, when a record has one, follows a tab with '\\', tab
// and newline written as "\\\\", "\\t" and "\\n":
//   dialog <xid> <x> <y> <w> <h> <viewable 0|1>   the dialog's window, on the screen
//   title\t<text>
//   base <x> <y>                                   base units, pixels
//   focus <index>                                  -1 when no control has it
//   control <index> <id> <kind> <x> <y> <w> <h>\t<text>   in the window
//   status <x> <y> <w> <h>\t<text>                 the status bar, in the window
//   item <index> <n>\t<text>                       the list of a combo box
//   messagebox <xid> <x> <y> <w> <h> <viewable>
//   caption\t<text>
//   text\t<text>
//   button <n> <x> <y> <w> <h>\t<text>             in the message box
//   ended <code>                                   the dialog's modal run ended
//   dropped <n>                                    key presses dropped so far,
//                                                  made while a command ran
// Without the variable it writes nothing.  The shipped module has no probe.
#ifndef X11_PROBE_H
#define X11_PROBE_H

#include <optional>
#include <string>
#include <vector>

#include "window_description.h"

namespace x11 {

struct ProbeState {
    std::optional<ProbeDialog> dialog;  // the innermost running dialog
    std::optional<ProbeMessageBox> messageBox;
    std::optional<long long> endCode;  // set once a dialog has ended
    int droppedKeys = 0;
};

std::string FormatProbe(const ProbeState& state);

class Probe {
public:
    // The probe that the environment asks for; none without ORVANE_X11_PROBE.
    static std::optional<Probe> FromEnvironment();

    explicit Probe(std::string path) : path_(std::move(path)) {}

    // Writes `state` when it differs from what was written last.  An error
    // (the reason) when the file cannot be written.
    std::optional<std::string> Publish(const ProbeState& state);

private:
    std::string path_;
    std::string written_;
    bool any_ = false;
};

}  // namespace x11

#endif  // X11_PROBE_H
