// window_description.h - what a window of the X11 window system shows, as
// it describes itself (DialogWindow::Describe, MessageBox::Describe): its X
// window, its place, its texts, its controls and the focus, in pixels and
// UTF-8.  A watcher (x11_backend.h) reads it; the tests' probe
// (tests/x11/probe.h) writes it to a file.
#ifndef X11_WINDOW_DESCRIPTION_H
#define X11_WINDOW_DESCRIPTION_H

#include <string>
#include <vector>

#include "dialog_units.h"

namespace x11 {

struct ProbeControl {
    int index = 0;
    int id = 0;
    std::string kind;  // label, edit, combo, button, other
    PixelRect rect;
    std::string text;
    std::vector<std::string> items;
};

struct ProbeDialog {
    unsigned long xid = 0;
    PixelRect frame;
    bool viewable = false;
    std::string title;
    BaseUnits base;
    int focus = -1;
    std::vector<ProbeControl> controls;
    PixelRect statusBar;  // in the window
    std::string status;
};

struct ProbeButton {
    PixelRect rect;
    std::string text;
};

struct ProbeMessageBox {
    unsigned long xid = 0;
    PixelRect frame;
    bool viewable = false;
    std::string caption;
    std::string text;
    std::vector<ProbeButton> buttons;
};

}  // namespace x11

#endif  // X11_WINDOW_DESCRIPTION_H
