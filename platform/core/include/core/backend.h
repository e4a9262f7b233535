// core/backend.h - this file defines all interfacing between the core
// library and the window systems (backends).  Interface version 4.
//
// The core library owns every dialog: its controls, their texts and lists,
// the focus, the icons, the status line and the end of the modal run.  A window system only
// shows a dialog and turns the operator's keys and clicks into the calls of
// `core::Dialog` below (Type, Pick, Press, Key, SetFocus ...); the core turns
// those into the messages the program's dialog procedure receives.  Nothing
// else of the core is seen by a window system, and nothing above the core
// knows which window system runs.
//
// Principles of operation:
//   - The process chooses one window system at start and hands it to the
//     core (core/run.h).  The terminal window system is linked into the
//     program; the X11 one is a module loaded at run time through the one
//     entry point declared at the end of this file.
//   - For every modal dialog the core asks the window system for a view
//     (Backend::OpenDialog): the window system's own object for that
//     dialog, which the core holds for the dialog's modal run and calls
//     directly, typed, as the dialog changes.  A view reaches its dialog
//     through the `core::Dialog&` it was made for.
//   - The key rules of the dialog manager (Tab order, the default button,
//     Esc, the combo box's list keys) live in Dialog::Key, so that every
//     window system applies the same ones: a window system maps its keys to
//     DialogKey, calls Key, and does itself only what Key leaves to it.
//   - The status line below a dialog is the core's too (Dialog::StatusLine):
//     the busy mark while a command runs, and the reason the program's I/O
//     gave for its latest failure once a message box tells of a failure.
//     What comes before every message box (that reason shown, the operator's
//     typed-ahead input dropped, the reason on standard error when the
//     window system does not draw on the terminal) the core does; a window
//     system only draws the status line when told and drops input when
//     asked.
//   - Which dialog a message box goes over is the core's to say: its
//     owner, else the dialog that runs innermost (that dialog's view shows
//     it), else none (the window system shows it on the screen).  A window
//     system keeps no list of dialogs to decide it.
//   - MB_OK is the one message-box type (winuser.h): every box has one OK
//     button and no icon, and answers IDOK however it is closed.
//   - Everything happens on the one thread that runs the program.  A command
//     the program runs on Press() may show message boxes, each with a loop
//     of its own nested inside the view's Run; the view stays usable.
//
// Calls from the core into the window system:
//   Backend::OpenDialog      - make the view of a dialog about to run modally;
//   Backend::ShowMessageBox  - a modal message box without an owner;
//   DialogView::Run          - show the dialog and run its modal loop;
//   DialogView::ShowMessageBox - a modal message box over that dialog;
//   DialogView::ControlChanged - the program changed a control's text or list;
//   DialogView::WindowChanged  - the program changed the icons or centred it;
//   DialogView::StatusChanged  - the status line or the busy state changed;
//   Backend::DropInput       - forget the keys and clicks made until now;
//   Backend::DrawsOnTerminal - whether standard error is the screen.
// Calls from the window system into the core: the operations of Dialog.
//
// Version history: 1 - backends linked in through core::TheBackend(), state
// on a void* of the dialog, mutators public.  2 - views made by the window
// system and held by the core, Dialog an interface, key rules in the core,
// the busy hook CommandRunning, window systems as run-time modules.  3 - the
// status line in the dialog (Dialog::StatusLine, Dialog::Busy) and drawn on
// DialogView::StatusChanged, which replaces CommandRunning; the message-box
// prologue in the core, with Backend::DropInput and Backend::DrawsOnTerminal.
// 4 - Backend::ShowMessageBox told the view a box without an owner goes
// over (the core's innermost dialog), and MB_OK the one type.
#ifndef CORE_BACKEND_H
#define CORE_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/resources.h"

namespace core {

// The version of this interface; a module of another version is refused.
constexpr int kBackendInterfaceVersion = 4;

// One live control of a dialog: its template and its present state.
struct Control {
    ControlTemplate tmpl;
    std::u16string text;
    std::vector<std::u16string> items;  // list of a combo box or list box

    // Visible and enabled.
    bool IsUsable() const;
    bool IsTabStop() const;
    bool IsPushButton() const;
    // A push button with the default style (BS_DEFPUSHBUTTON).
    bool IsDefaultButton() const;
    bool IsEditable() const;  // an edit box or the text field of a drop-down combo box
};

// The keys the dialog manager gives a meaning to, whatever the window system
// calls them.  Every other key belongs to the control's widget.
enum class DialogKey {
    Tab,
    BackTab,  // Shift-Tab
    Enter,    // Return, keypad Enter
    Space,
    Escape,
    Cancel,  // Ctrl-C: cancels the dialog, even while a list is open
    Up,
    Down,
    OpenList,  // Alt-Down, F4: open a combo box's list
};

// What Key did, and what it leaves to the window system.
enum class KeyResult {
    PassOn,    // no rule for this key here: the widget handles it
    Done,      // the core acted (focus moved, a button pressed, the dialog
               // cancelled, an item picked); show the dialog's new state
    OpenList,  // open the focused combo box's drop-down list
};

// The dialog a window system shows.  Made and owned by the core; a window
// system holds a reference for as long as the view it was given to lives.
class Dialog {
public:
    // ---- What the dialog is ---------------------------------------------
    virtual const DialogTemplate& Template() const = 0;
    // Controls in template order, which is the tab order.
    virtual const std::vector<Control>& Controls() const = 0;
    // Whether the caption bar carries an OK button (WS_EX_CAPTIONOKBTN in
    // the template's extended style).
    virtual bool HasCaptionOk() const = 0;

    const std::u16string& Caption() const { return Template().caption; }
    // The index of the first control with `id`, or -1.
    int IndexOf(int id) const {
        const std::vector<Control>& controls = Controls();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (controls[i].tmpl.id == id) return static_cast<int>(i);
        }
        return -1;
    }
    // The control with `id`; null when there is none.
    const Control* Find(int id) const {
        const int i = IndexOf(id);
        return i < 0 ? nullptr : &Controls()[static_cast<std::size_t>(i)];
    }

    // ---- What the program asked of the window ----------------------------
    virtual const Icon* BigIcon() const = 0;
    virtual const Icon* SmallIcon() const = 0;
    // True once the program centred the dialog on the desktop.
    virtual bool Centred() const = 0;

    // ---- What the operator does ------------------------------------------
    // Replaces the text of an editable control, as typing does.  Ignored for
    // controls that the operator cannot edit.
    virtual void Type(int index, std::u16string text) = 0;
    // Picks item `item` of a combo box's list: its text becomes the item.
    virtual void Pick(int index, std::size_t item) = 0;
    // Presses push button `index`: the dialog procedure gets WM_COMMAND with
    // BN_CLICKED and the button's ID, with Busy() true meanwhile (the view
    // hears StatusChanged before and after).  Ignored for other controls.
    virtual void Press(int index) = 0;
    // The caption bar's OK button (IDOK) and the cancel key (IDCANCEL); they
    // reach the dialog procedure as WM_COMMAND with that ID.
    virtual void PressOk() = 0;
    virtual void PressCancel() = 0;
    // A dialog key, with the focus where Focus() says; `listOpen` when the
    // focused combo box shows its list.  The rules:
    //   Tab, BackTab  the focus moves to the next (previous) tab stop, wrapping;
    //   Enter         presses the focused push button, else the default
    //                 button when the template has one (a list that is open
    //                 keeps Enter to choose its item);
    //   Space         presses the focused push button;
    //   Escape        cancels the dialog, unless a list is open: that list
    //                 closes (PassOn);
    //   OpenList      on a combo box: OpenList;
    //   Up, Down      on a combo box whose list is closed: picks the
    //                 previous (next) item; from a text that is no item, the
    //                 first item.
    virtual KeyResult Key(DialogKey key, bool listOpen) = 0;

    // ---- Focus, in tab order ---------------------------------------------
    // The index of the control with the focus, or -1.
    virtual int Focus() const = 0;
    // The operator put the focus on `index` (a click, say).  Ignored for a
    // control that is hidden or disabled.
    virtual void SetFocus(int index) = 0;
    // The next (or previous) tab stop after `index`, wrapping around; -1
    // when there is none.
    virtual int NextTabStop(int index, bool backwards) const = 0;

    // ---- The status line --------------------------------------------------
    // What the line below the dialog says: kBusyMark while a command runs;
    // the reason of the latest failure from the time a message box tells of
    // it until the next command; else empty.  (Not "Status": Xlib, which
    // a window system's sources include, defines that as a macro.)
    virtual const std::u16string& StatusLine() const = 0;
    // True while the program handles a push button's click.  Meanwhile the
    // only input a window system takes for this dialog is the input of the
    // message boxes the command shows; it may show that it is busy (a wait
    // cursor, say).
    virtual bool Busy() const = 0;

    // ---- The modal run ---------------------------------------------------
    virtual bool Ended() const = 0;
    virtual std::intptr_t EndCode() const = 0;

protected:
    ~Dialog() = default;
};

// A window system's own object for one dialog.  Made by Backend::OpenDialog,
// held by the core until the dialog's modal run is over, then destroyed.
class DialogView {
public:
    virtual ~DialogView() = default;

    // Shows the dialog (its template, texts, icons and, once Centred(),
    // centred on the screen) with the focus on Focus(), and handles input
    // until the dialog has Ended().  May return before that when the window
    // system cannot go on (the terminal or the display is gone): the core
    // then cancels the dialog, and ends it with IDCANCEL if the program
    // ignores that.  The dialog is removed from the screen on return.
    virtual void Run() = 0;

    // A modal message box over this dialog, its owner; see
    // Backend::ShowMessageBox.
    virtual int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type) = 0;

    // The program set the text (or list) of control `index`.
    virtual void ControlChanged(int index) = 0;

    // The program set an icon of the dialog or centred it.
    virtual void WindowChanged() = 0;

    // The dialog's StatusLine() or Busy() changed.  Draw it before returning:
    // a command may run next, with no event loop meanwhile.
    virtual void StatusChanged() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // The view of `dialog`, about to run modally.  Nested dialogs get views
    // of their own.
    virtual std::unique_ptr<DialogView> OpenDialog(Dialog& dialog) = 0;

    // Shows a modal message box without an owner, with `text` and `caption`,
    // over `over`, the view of the dialog that runs innermost (one of this
    // window system's views), or over the screen when `over` is null.
    // `type` is MB_OK: one OK button.  Returns IDOK, whichever way the box
    // was closed.
    virtual int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type,
                               DialogView* over) = 0;

    // Forgets every key and click the operator made until now, so that none
    // answers what the program shows next (a message box, say).
    virtual void DropInput() = 0;

    // True when the window system draws on the terminal that standard error
    // goes to; the core then writes nothing there while it runs.
    virtual bool DrawsOnTerminal() const = 0;
};

// The status line's busy mark.
inline constexpr std::u16string_view kBusyMark = u"Working...";

}  // namespace core

// ---- Window systems as modules ----------------------------------------------
//
// A window system built as a module (dlopen) exports one C function of this
// name and type.  It opens the window system (the X display, say) and
// returns it, living until the process ends; or returns null and writes the
// reason, NUL-terminated and cut to `capacity`, to `reason`.  The name
// carries the interface version, and `version` must be
// kBackendInterfaceVersion.
#define ORVANE_WINDOW_SYSTEM_ENTRY "orvane_window_system_v4"
extern "C" {
typedef core::Backend* OrvaneWindowSystemEntry(int version, char* reason, std::size_t capacity);
}

#endif  // CORE_BACKEND_H
