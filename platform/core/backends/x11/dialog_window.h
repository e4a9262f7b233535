// dialog_window.h - a dialog on the screen: one FLTK window built from the
// dialog's template, with the dialog's font, icons and place.
//
// The window turns what the operator does into the dialog's operations: a
// typed text into Type, a picked list item into Pick, a click into Press,
// the dialog keys (Tab, Enter, Space, Esc, Up, Down, Alt-Down, F4) into Key,
// the core's key rules, before the focused widget sees them, and the window
// manager's close button into the caption OK (PressOk; PressCancel for a
// dialog without one).  It shows what the program changes when told to.
#ifndef X11_DIALOG_WINDOW_H
#define X11_DIALOG_WINDOW_H

#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include "control_widgets.h"
#include "core/backend.h"
#include "dialog_units.h"
#include "window_description.h"

namespace x11 {

class DialogWindow final : public Fl_Double_Window, private ControlEvents {
public:
    // Builds the window of `dialog`; the display must be open.
    static std::unique_ptr<DialogWindow> Build(core::Dialog& dialog, FontFallback& fallback);

    // Shows the window with the focus on the dialog's focused control.
    void ShowWithFocus();

    // The dialog's status line or busy state changed: the status bar below
    // the controls says the status, and the busy cursor shows while a
    // command runs; drawn now.
    void StatusChanged();

    // The program changed control `index`, or the dialog's icons or place.
    void ControlChanged(int index);
    void WindowChanged();

    const DialogFont& Font() const { return font_; }
    PixelRect Frame() const { return {x(), y(), w(), h()}; }
    ProbeDialog Describe() const;

    int handle(int event) override;

    // The key event FLTK is handling, if it is a dialog key, through the
    // core's key rules; true when the core took it.
    bool DialogKey();

private:
    DialogWindow(core::Dialog& dialog, const DialogFont& font, const BaseUnits& base, const PixelRect& frame,
                 FontFallback& fallback);

    PixelRect ControlRect(const core::Control& control) const;
    void Place();
    void FocusControl(int index);
    int IndexOfWidget(const Fl_Widget* widget) const;
    void FollowFocus();
    void ShowAll();
    static void Closed(Fl_Widget* window, void*);

    // ControlEvents
    void Typed(int index, const std::string& text) override;
    void Picked(int index, int item) override;
    void Pressed(int index) override;

    core::Dialog& dialog_;
    DialogFont font_;
    BaseUnits base_;
    std::vector<std::unique_ptr<ControlWidget>> controls_;
    Fl_Box* statusBar_ = nullptr;
    std::string status_;  // the status bar's text, UTF-8
};

// Forgets the keys and clicks that wait in the X queue: those made while a
// command ran.  Returns how many of them were key presses.
int DropPendingInput();

}  // namespace x11

#endif  // X11_DIALOG_WINDOW_H
