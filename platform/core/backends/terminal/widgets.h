// widgets.h - one FINAL CUT widget per dialog control.
//
// A label is an FLabel showing its wrapped lines; an edit box an FLineEdit
// (FINAL CUT's editing keys, scrolling past the width); a combo box an
// FComboBox with an editable text field and its drop-down list; a push
// button an FButton.  The widgets tell their host what the operator did;
// the host (the dialog window) turns that into the core's operations.
#ifndef TERMINAL_WIDGETS_H
#define TERMINAL_WIDGETS_H

#include <final/final.h>

#include <memory>
#include <string>

#include "core/backend.h"
#include "layout.h"

namespace terminal {

// What the widgets report, by control index.
class ControlHost {
public:
    // A key reached the control; true when the host took it.
    virtual bool OnKey(int index, finalcut::FKey key) = 0;
    // The operator changed the text (typing, editing keys).
    virtual void OnEdited(int index, std::u16string text) = 0;
    // The operator chose a combo box's list item; the text is now `text`.
    virtual void OnPicked(int index, std::u16string text) = 0;
    // The operator clicked a push button.
    virtual void OnClicked(int index) = 0;

protected:
    ~ControlHost() = default;
};

class ControlWidget {
public:
    virtual ~ControlWidget() = default;

    virtual finalcut::FWidget& Widget() = 0;
    // Shows the control's present text (and list).
    virtual void Show(const core::Control& control) = 0;
    // Whether a drop-down list is open.
    virtual bool ListOpen() const { return false; }
    // Opens the drop-down list (a combo box; nothing for other controls).
    virtual void OpenList() {}
    // Whether `w` is this control's widget or a part of it.
    bool Owns(const finalcut::FWidget* w);
};

// Makes the widget for `placed` inside `parent` (the dialog window), at
// placed.box in the window's client area, showing `control`'s text.
std::unique_ptr<ControlWidget> MakeWidget(const PlacedControl& placed, const core::Control& control,
                                          ControlHost& host, finalcut::FWidget* parent);

}  // namespace terminal

#endif  // TERMINAL_WIDGETS_H
