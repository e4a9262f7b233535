// dialog_window.h - a core dialog shown as a FINAL CUT dialog window.
//
// The window is laid out from the dialog's template alone (layout.h): its
// caption in the title bar, with an OK button at the bar's right end when
// the template asks for one; each control's widget (widgets.h) created in
// template order, so that FINAL CUT's focus chain (Tab, Shift-Tab) is the
// template's tab order.  It is centred on the terminal once the program
// centred it, and placed again whenever the terminal is resized; a terminal
// too small for it shows one line that says so instead.
//
// Every operator action becomes an operation of core::Dialog: an edit is
// Type (or Pick for a list choice), a click on a button Press, the
// caption's OK PressOk, a focus move SetFocus, and the dialog keys
// (keys.h) go to Key, the core's key rules.  When the dialog has ended, the
// window ends its event loop.
#ifndef TERMINAL_DIALOG_WINDOW_H
#define TERMINAL_DIALOG_WINDOW_H

#include <final/final.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backend.h"
#include "layout.h"
#include "widgets.h"

namespace terminal {

class DialogWindow final : public finalcut::FDialog, private ControlHost {
public:
    DialogWindow(core::Dialog& dialog, finalcut::FWidget* parent);
    ~DialogWindow() override;

    // Shows the window with the focus on the dialog's focus control.
    void Start();
    // The program changed control `index`'s text or list.
    void ControlChanged(int index);
    // The program centred the window (or changed its icons).
    void WindowChanged();
    // Tells the core where FINAL CUT's focus is now (a click moves it
    // without telling anyone), and sends further keys there.
    void SyncFocus();
    // The dialog's status line changed: drawn in the frame below the
    // controls, now.
    void StatusChanged();

private:
    class Notice;

    // finalcut::FDialog
    void adjustSize() override;
    void draw() override;
    void onClose(finalcut::FCloseEvent* ev) override;
    void onWindowActive(finalcut::FEvent* ev) override;
    void onWindowInactive(finalcut::FEvent* ev) override;

    // ControlHost
    bool OnKey(int index, finalcut::FKey key) override;
    void OnEdited(int index, std::u16string text) override;
    void OnPicked(int index, std::u16string text) override;
    void OnClicked(int index) override;

    void BuildCaptionOk();
    void BuildControls();
    void Place();
    void AfterOperation();
    void FocusOnCore();
    ControlWidget* WidgetOf(int index) const;
    Look LookOf(int index) const;
    bool Owns(const finalcut::FWidget* w) const;

    core::Dialog& dialog_;
    Layout layout_;
    std::vector<std::unique_ptr<ControlWidget>> widgets_;  // in template order
    std::vector<ControlWidget*> byIndex_;                  // by control index; null for hidden controls
    std::unique_ptr<finalcut::FButton> captionOk_;
    std::unique_ptr<Notice> notice_;
    bool placing_ = false;
    std::wstring status_;  // the dialog's status line as drawn
};

// Forgets the keys and clicks typed ahead: what is in the terminal's input
// queue and in FINAL CUT's key buffer.
void DropTypedAhead();

}  // namespace terminal

#endif  // TERMINAL_DIALOG_WINDOW_H
