// control_widgets.h - the FLTK widget for each control of a dialog template.
//
// One ControlWidget stands for one control: it builds the widget that looks
// and behaves like that kind of control (a label wrapping in its box, an
// edit box, the editable drop-down combo box, a push button), shows the
// control's present text and list, and reports what the operator does to
// ControlEvents.  The widgets belong to the window they are built in.
#ifndef X11_CONTROL_WIDGETS_H
#define X11_CONTROL_WIDGETS_H

#include <memory>
#include <string>
#include <vector>

#include "core/backend.h"
#include "dialog_units.h"
#include "font_fallback.h"

class Fl_Widget;

namespace x11 {

// What the operator did to control `index`; texts are UTF-8.
class ControlEvents {
public:
    virtual void Typed(int index, const std::string& text) = 0;
    virtual void Picked(int index, int item) = 0;
    virtual void Pressed(int index) = 0;

protected:
    ~ControlEvents() = default;
};

class ControlWidget {
public:
    virtual ~ControlWidget() = default;

    // Builds the widget for `control` in the current FLTK group.  Labels
    // and buttons draw their text as `fallback` makes it drawable.
    static std::unique_ptr<ControlWidget> Build(int index, const core::Control& control,
                                                const PixelRect& rect, const DialogFont& font,
                                                FontFallback& fallback, ControlEvents& events);

    // Shows the control's present text and list.
    virtual void Show(const core::Control& control) = 0;
    // What the widget shows, UTF-8.
    virtual std::string Text() const = 0;
    virtual std::vector<std::string> Items() const { return {}; }
    // "label", "edit", "combo", "button" or "other".
    virtual const char* Kind() const = 0;

    // Opens the drop-down list (a combo box; nothing for other controls).
    virtual void OpenList() {}

    // The widget as a whole, and the one that takes the keyboard focus.
    virtual Fl_Widget& Widget() const = 0;
    virtual Fl_Widget& FocusWidget() const { return Widget(); }
};

}  // namespace x11

#endif  // X11_CONTROL_WIDGETS_H
