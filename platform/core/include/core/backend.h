// core/backend.h - this file defines all interfacing between the core
// library and the window systems (backends).  Interface version 1.
//
// The core library owns every dialog: its controls, their texts and lists,
// the focus, the icons and the end of the modal run.  A backend only shows a
// dialog and turns the operator's keys and clicks into the operations of
// `core::Dialog` below (Type, Pick, Press, SetFocus); the core library turns
// those into the messages the program's dialog procedure receives.  Exactly
// one backend is linked into a program: it defines `core::TheBackend()`.
//
// Calls from the core library into the backend:
//   RunModal       - show a dialog and run its modal loop until it has ended;
//   ShowMessageBox - a modal message box, nested inside RunModal;
//   ControlChanged - the program changed a control's text or list;
//   WindowChanged  - the program changed the dialog's icon or position.
// Everything happens on the one thread that runs the program.  A command the
// program runs on Press() may call ShowMessageBox, which runs its own nested
// loop; the backend must stay usable inside it.
#ifndef CORE_BACKEND_H
#define CORE_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/resources.h"

namespace core {

// One live control of a dialog: its template and its present state.
struct Control {
    ControlTemplate tmpl;
    std::u16string text;
    std::vector<std::u16string> items;  // list of a combo box or list box

    bool IsTabStop() const;
    bool IsPushButton() const;
    bool IsEditable() const;  // an edit box or the text field of a drop-down combo box
};

class Dialog {
public:
    // ---- What the dialog is ---------------------------------------------
    const DialogTemplate& Template() const { return tmpl_; }
    const std::u16string& Caption() const { return tmpl_.caption; }
    // Controls in template order, which is the tab order.
    const std::vector<Control>& Controls() const { return controls_; }
    // The index of the first control with `id`, or -1.
    int IndexOf(int id) const;
    // The control with `id`; null when there is none.
    const Control* Find(int id) const;
    // Whether the caption bar carries an OK button (WS_EX_CAPTIONOKBTN).
    bool HasCaptionOk() const;

    // ---- What the program asked of the window ----------------------------
    const Icon* BigIcon() const { return bigIcon_; }
    const Icon* SmallIcon() const { return smallIcon_; }
    // True once the program centred the dialog on the desktop.
    bool Centred() const { return centred_; }

    // ---- What the operator does ------------------------------------------
    // Replaces the text of an editable control, as typing does.  Ignored for
    // controls that the operator cannot edit.
    void Type(int index, std::u16string text);
    // Picks item `item` of a combo box's list: its text becomes the item.
    void Pick(int index, std::size_t item);
    // Presses push button `index`: the dialog procedure gets WM_COMMAND with
    // BN_CLICKED and the button's ID.  Ignored for other controls.
    void Press(int index);
    // The caption bar's OK button (IDOK) and the cancel key (IDCANCEL); they
    // reach the dialog procedure as WM_COMMAND with that ID.
    void PressOk();
    void PressCancel();

    // ---- Focus, in tab order ---------------------------------------------
    // The index of the control with the focus, or -1.
    int Focus() const { return focus_; }
    void SetFocus(int index);
    // The next (or previous) tab stop after `index`, wrapping around.
    int NextTabStop(int index, bool backwards) const;

    // ---- The modal run ---------------------------------------------------
    bool Ended() const { return ended_; }
    std::intptr_t EndCode() const { return endCode_; }

    // A slot for the backend's own per-dialog state.
    void* backendData = nullptr;

    // The core library's side; backends do not call these.
    Dialog(DialogTemplate tmpl, const std::vector<DialogInitEntry>& init);
    void SetCommandHandler(std::function<void(int id, int notification)> handler) {
        onCommand_ = std::move(handler);
    }
    Control* FindMutable(int id);
    void StartWithFocus() { focus_ = NextTabStop(-1, false); }
    void SetIcon(bool big, const Icon* icon) { (big ? bigIcon_ : smallIcon_) = icon; }
    void SetCentred() { centred_ = true; }
    void End(std::intptr_t code) { ended_ = true, endCode_ = code; }
    void Command(int id, int notification);

private:
    DialogTemplate tmpl_;
    std::vector<Control> controls_;
    const Icon* bigIcon_ = nullptr;
    const Icon* smallIcon_ = nullptr;
    bool centred_ = false;
    int focus_ = -1;
    bool ended_ = false;
    std::intptr_t endCode_ = 0;
    std::function<void(int, int)> onCommand_;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Shows `dialog` (its template, texts, icons and, once Centred(), centred
    // on the screen) with the focus on dialog.Focus(), and handles input
    // until dialog.Ended().  Then removes it.
    virtual void RunModal(Dialog& dialog) = 0;

    // Shows a modal message box over `owner` (or the screen when null) with
    // `text`, `caption` and the buttons of `type`; returns the ID of the
    // button that dismissed it (IDOK for MB_OK, whichever way it was closed).
    virtual int ShowMessageBox(Dialog* owner, std::u16string_view text, std::u16string_view caption,
                               unsigned type) = 0;

    // The program set the text (or list) of control `index`.
    virtual void ControlChanged(Dialog& dialog, int index) = 0;

    // The program set an icon of the dialog or centred it.
    virtual void WindowChanged(Dialog& dialog) = 0;
};

// The backend linked into this program.
Backend& TheBackend();

}  // namespace core

#endif  // CORE_BACKEND_H
