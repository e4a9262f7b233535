// dialog_window.cpp - a dialog on the screen.
#include "dialog_window.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <optional>

#include "core/text.h"
#include "icon_images.h"
#include "label_text.h"

namespace x11 {
namespace {
int Dispatch(int event, Fl_Window* window);
}  // namespace

std::unique_ptr<DialogWindow> DialogWindow::Build(core::Dialog& dialog, FontFallback& fallback) {
    const core::DialogTemplate& t = dialog.Template();
    const DialogFont font = MapDialogFont(t.typeface, t.pointSize);
    const BaseUnits base = MeasureBaseUnits(font);
    const PixelRect frame = ToPixels(base, t.x, t.y, t.cx, t.cy);
    return std::unique_ptr<DialogWindow>(new DialogWindow(dialog, font, base, frame, fallback));
}

namespace {

// The status bar's height: a line of the dialog font and a thin frame.
int StatusBarHeight(const DialogFont& font) {
    fl_font(font.face, font.size);
    return fl_height() + 6;
}

}  // namespace

// The window is the template's size and the status bar below it.
DialogWindow::DialogWindow(core::Dialog& dialog, const DialogFont& font, const BaseUnits& base,
                           const PixelRect& frame, FontFallback& fallback)
    : Fl_Double_Window(frame.x, frame.y, frame.w, frame.h + StatusBarHeight(font)),
      dialog_(dialog),
      font_(font),
      base_(base) {
    Fl::event_dispatch(Dispatch);
    copy_label(core::ToUtf8(dialog.Caption()).c_str());
    xclass("orvane");
    const std::vector<core::Control>& controls = dialog.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controls_.push_back(ControlWidget::Build(static_cast<int>(i), controls[i], ControlRect(controls[i]),
                                                 font_, fallback, *this));
    }
    statusBar_ = new Fl_Box(FL_THIN_DOWN_BOX, 0, frame.h, frame.w, h() - frame.h, nullptr);
    statusBar_->labelfont(font_.face);
    statusBar_->labelsize(font_.size);
    statusBar_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    end();
    // A dialog keeps the size of its template.
    resizable(nullptr);
    size_range(w(), h(), w(), h());
    callback(Closed, this);
    Place();
    SetWindowIcons(*this, dialog.BigIcon(), dialog.SmallIcon());
}

PixelRect DialogWindow::ControlRect(const core::Control& control) const {
    const core::ControlTemplate& t = control.tmpl;
    PixelRect rect = ToPixels(base_, t.x, t.y, t.cx, t.cy);
    // A drop-down combo box's height in the template includes its list; the
    // text field itself is as high as the font needs, as on the platform.
    if (t.kind == core::ControlKind::ComboBox) rect.h = base_.y + 8;
    return rect;
}

void DialogWindow::Place() {
    if (!dialog_.Centred()) return;
    int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    Fl::screen_work_area(areaX, areaY, areaW, areaH);
    position(areaX + (areaW - w()) / 2, areaY + (areaH - h()) / 2);
}

void DialogWindow::ShowWithFocus() {
    show();
    FocusControl(dialog_.Focus());
}

void DialogWindow::ControlChanged(int index) {
    const std::vector<core::Control>& controls = dialog_.Controls();
    if (index >= 0 && static_cast<std::size_t>(index) < controls_.size()) {
        controls_[index]->Show(controls[index]);
    }
}

void DialogWindow::WindowChanged() {
    Place();
    SetWindowIcons(*this, dialog_.BigIcon(), dialog_.SmallIcon());
}

void DialogWindow::FocusControl(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= controls_.size()) return;
    controls_[index]->FocusWidget().take_focus();
    FollowFocus();
}

int DialogWindow::IndexOfWidget(const Fl_Widget* widget) const {
    for (std::size_t i = 0; widget && i < controls_.size(); ++i) {
        if (controls_[i]->Widget().contains(widget)) return static_cast<int>(i);
    }
    return -1;
}

// The dialog's focus follows the widget that took it (by a click, say).
void DialogWindow::FollowFocus() {
    const int index = IndexOfWidget(Fl::focus());
    if (index >= 0 && index != dialog_.Focus()) dialog_.SetFocus(index);
}

void DialogWindow::ShowAll() {
    const std::vector<core::Control>& controls = dialog_.Controls();
    for (std::size_t i = 0; i < controls_.size(); ++i) controls_[i]->Show(controls[i]);
}

int DialogWindow::handle(int event) {
    const int handled = Fl_Double_Window::handle(event);
    FollowFocus();
    return handled;
}

namespace {

// The dialog key of the key event FLTK is handling; none for the widgets'
// own keys.
std::optional<core::DialogKey> DialogKeyOfEvent() {
    const int key = Fl::event_key();
    const int state = Fl::event_state();
    const bool plain = !(state & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META));
    if (key == FL_Tab && !(state & (FL_CTRL | FL_ALT | FL_META)))
        return (state & FL_SHIFT) ? core::DialogKey::BackTab : core::DialogKey::Tab;
    if (key == FL_Down && (state & FL_ALT) && !(state & (FL_SHIFT | FL_CTRL | FL_META)))
        return core::DialogKey::OpenList;
    if (!plain) return std::nullopt;
    switch (key) {
        case FL_Enter:
        case FL_KP_Enter:
            return core::DialogKey::Enter;
        case ' ':
            return core::DialogKey::Space;
        case FL_Escape:
            return core::DialogKey::Escape;
        case FL_Up:
            return core::DialogKey::Up;
        case FL_Down:
            return core::DialogKey::Down;
        case FL_F + 4:
            return core::DialogKey::OpenList;
        default:
            return std::nullopt;
    }
}

// Key presses for a dialog window go to the core's key rules before any
// widget sees them (FLTK gives a key to the focused widget first).  While a
// combo box's list is open, FLTK's menu has grabbed the events: they are
// the list's.
int Dispatch(int event, Fl_Window* window) {
    if (event == FL_KEYBOARD && !Fl::grab()) {
        if (auto* dialog = dynamic_cast<DialogWindow*>(window); dialog && dialog->DialogKey()) return 1;
    }
    return Fl::handle_(event, window);
}

}  // namespace

bool DialogWindow::DialogKey() {
    const std::optional<core::DialogKey> key = DialogKeyOfEvent();
    if (!key) return false;
    FollowFocus();
    const int focus = dialog_.Focus();
    switch (dialog_.Key(*key, false)) {
        case core::KeyResult::PassOn:
            return false;
        case core::KeyResult::OpenList:
            if (focus >= 0 && static_cast<std::size_t>(focus) < controls_.size())
                controls_[focus]->OpenList();
            return true;
        case core::KeyResult::Done:
            if (!dialog_.Ended()) {
                ShowAll();
                FocusControl(dialog_.Focus());
            }
            return true;
    }
    return false;
}

// FLTK calls the window's callback for Esc (when no widget had the focus
// to take it to the core) and for the window manager's close button.
void DialogWindow::Closed(Fl_Widget*, void* self) {
    auto* window = static_cast<DialogWindow*>(self);
    const bool escape = Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape;
    if (escape || !window->dialog_.HasCaptionOk()) {
        window->dialog_.PressCancel();
    } else {
        window->dialog_.PressOk();
    }
}

void DialogWindow::Typed(int index, const std::string& text) {
    dialog_.Type(index, core::FromUtf8(text));
    ShowAll();
}

void DialogWindow::Picked(int index, int item) {
    dialog_.Pick(index, static_cast<std::size_t>(item));
    ShowAll();
}

void DialogWindow::Pressed(int index) {
    dialog_.Press(index);
    if (!dialog_.Ended()) ShowAll();
}

// Drawn at once: a command may run next, with no event loop meanwhile.
void DialogWindow::StatusChanged() {
    cursor(dialog_.Busy() ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    std::string status = core::ToUtf8(dialog_.StatusLine());
    if (status != status_) {
        status_ = std::move(status);
        statusBar_->copy_label((" " + ToLabel(status_)).c_str());
        statusBar_->redraw();
    }
    Fl::flush();
}

int DropPendingInput() {
    if (!fl_display) return 0;
    XSync(fl_display, False);
    XEvent event;
    constexpr long kInput = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    int keyPresses = 0;
    while (XCheckMaskEvent(fl_display, kInput, &event))
        if (event.type == KeyPress) ++keyPresses;
    return keyPresses;
}

ProbeDialog DialogWindow::Describe() const {
    ProbeDialog d;
    d.xid = fl_xid(this);  // 0 until shown
    d.frame = Frame();
    d.title = label() ? label() : "";
    d.base = base_;
    d.focus = IndexOfWidget(Fl::focus());
    d.statusBar = {statusBar_->x(), statusBar_->y(), statusBar_->w(), statusBar_->h()};
    d.status = status_;
    const std::vector<core::Control>& controls = dialog_.Controls();
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const ControlWidget& c = *controls_[i];
        const Fl_Widget& w = c.Widget();
        d.controls.push_back({static_cast<int>(i),
                              controls[i].tmpl.id,
                              c.Kind(),
                              {w.x(), w.y(), w.w(), w.h()},
                              c.Text(),
                              c.Items()});
    }
    return d;
}

}  // namespace x11
