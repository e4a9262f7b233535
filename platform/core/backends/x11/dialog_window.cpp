// dialog_window.cpp - a dialog on the screen.
#include "dialog_window.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include "core/text.h"
#include "icon_images.h"

namespace x11 {

std::unique_ptr<DialogWindow> DialogWindow::Build(core::Dialog& dialog, FontFallback& fallback) {
    const core::DialogTemplate& t = dialog.Template();
    const DialogFont font = MapDialogFont(t.typeface, t.pointSize);
    const BaseUnits base = MeasureBaseUnits(font);
    const PixelRect frame = ToPixels(base, t.x, t.y, t.cx, t.cy);
    return std::unique_ptr<DialogWindow>(new DialogWindow(dialog, font, base, frame, fallback));
}

DialogWindow::DialogWindow(core::Dialog& dialog, const DialogFont& font, const BaseUnits& base,
                           const PixelRect& frame, FontFallback& fallback)
    : Fl_Double_Window(frame.x, frame.y, frame.w, frame.h), dialog_(dialog), font_(font), base_(base) {
    copy_label(core::ToUtf8(dialog.Caption()).c_str());
    xclass("orvane");
    const std::vector<core::Control>& controls = dialog.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controls_.push_back(ControlWidget::Build(static_cast<int>(i), controls[i], ControlRect(controls[i]),
                                                 font_, fallback, *this));
    }
    end();
    // A dialog keeps the size of its template.
    resizable(nullptr);
    size_range(frame.w, frame.h, frame.w, frame.h);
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
    const bool tab = (event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Tab &&
                     !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META));
    if (tab) {
        FocusControl(dialog_.NextTabStop(dialog_.Focus(), (Fl::event_state() & FL_SHIFT) != 0));
        return 1;
    }
    const int handled = Fl_Double_Window::handle(event);
    FollowFocus();
    return handled;
}

// FLTK calls the window's callback for Esc and for the window manager's
// close button.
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

// While the command runs the window shows the busy cursor; what the
// operator did meanwhile is dropped once it has ended.
void DialogWindow::Pressed(int index) {
    cursor(FL_CURSOR_WAIT);
    Fl::flush();
    dialog_.Press(index);
    DropPendingInput();
    cursor(FL_CURSOR_DEFAULT);
    if (!dialog_.Ended()) ShowAll();
}

void DropPendingInput() {
    if (!fl_display) return;
    XSync(fl_display, False);
    XEvent event;
    constexpr long kInput = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    while (XCheckMaskEvent(fl_display, kInput, &event)) {
    }
}

ProbeDialog DialogWindow::Describe() const {
    ProbeDialog d;
    d.xid = fl_xid(this);  // 0 until shown
    d.frame = Frame();
    d.title = label() ? label() : "";
    d.base = base_;
    d.focus = IndexOfWidget(Fl::focus());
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
