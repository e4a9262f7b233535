// message_box.cpp - the modal message box.
#include "message_box.h"

#include <algorithm>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "label_text.h"

namespace x11 {
namespace {

// The one button, as the terminal's box has it: MB_OK is the one type the
// program shows.
constexpr const char* kOkText = "OK";
constexpr int kIdOk = 1;  // IDOK

// Sizes in pixels, after the platform's message box.
constexpr int kMargin = 12;
// Used twice between the text and the button.
constexpr int kGap = 8;
constexpr int kButtonWidth = 80;
// The text wraps at this width; a narrower text shrinks the box, down to kMinTextWidth.
constexpr int kMaxTextWidth = 420;
constexpr int kMinTextWidth = 160;

// A window whose Esc and close button dismiss it, and whose buttons do too.
class BoxWindow final : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;
    // Meaningful only once `done` is set; Run checks that first.
    int answer = 0;
    bool done = false;
};

// The button's callback argument: FLTK passes a callback one pointer, so the window and the id
// travel together.
struct Answer {
    BoxWindow* window;
    int id;
};

void Dismiss(BoxWindow& window, int id) {
    window.answer = id;
    window.done = true;
    window.hide();
}

}  // namespace

// The window owns the label and the buttons, so those pointers are only borrowed. Callbacks hold
// the address of this struct and of an element of `answers`; a second button would need `answers`
// reserved beforehand, or growing it would leave the first address dangling.
struct MessageBox::Parts {
    std::string caption, text;
    BoxWindow* window = nullptr;
    StaticText* label = nullptr;
    std::vector<Fl_Button*> buttons;
    std::vector<Answer> answers;
    int onClose = kIdOk;
};

MessageBox::MessageBox(const MessageBoxRequest& request, FontFallback& fallback)
    : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    p.caption = request.caption;
    p.text = request.text;
    p.onClose = kIdOk;

    // fl_measure and fl_height below work with the current font, so it is set first.
    fl_font(request.font.face, request.font.size);
    int textW = kMaxTextWidth, textH = 0;
    const std::string label = ToLabel(fallback.Drawable(p.text, request.font));
    // `textW` goes in as the wrapping limit and comes back as the width really used.
    fl_measure(label.c_str(), textW, textH);
    textW = std::max(textW, kMinTextWidth);
    const int buttonH = fl_height() + 12;
    const int rowW = kButtonWidth;
    const int w = std::max(textW, rowW) + 2 * kMargin;
    // A text 32 high in a font 16 high gives a button of 28 and a box of 12 + 32 + 16 + 28 + 12 =
    // 100.
    const int h = kMargin + textH + 2 * kGap + buttonH + kMargin;

    int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    if (request.over) {
        areaX = request.over->x, areaY = request.over->y, areaW = request.over->w, areaH = request.over->h;
    } else {
        Fl::screen_work_area(areaX, areaY, areaW, areaH);
    }
    // Centred on the area: 184 wide over a window at x = 100 that is 400 wide starts at 208.
    // Widgets created from here until end() become its children and are deleted with it.
    p.window = new BoxWindow(areaX + (areaW - w) / 2, areaY + (areaH - h) / 2, w, h);
    p.window->copy_label(p.caption.c_str());
    p.window->box(FL_UP_BOX);  // a frame of its own, where no window manager draws one
    p.label = new StaticText(kMargin, kMargin, w - 2 * kMargin, textH);
    p.label->labelfont(request.font.face);
    p.label->labelsize(request.font.size);
    p.label->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
    // `label` is local to the constructor, so the widget has to take a copy.
    p.label->copy_label(label.c_str());
    const int x = (w - rowW) / 2;
    auto* button = new Fl_Button(x, h - kMargin - buttonH, kButtonWidth, buttonH, kOkText);
    button->labelfont(request.font.face);
    button->labelsize(request.font.size);
    // Enter works as a shortcut even when the button does not have the focus.
    button->shortcut(FL_Enter);
    p.answers.push_back({p.window, kIdOk});
    button->callback(
        [](Fl_Widget*, void* a) { Dismiss(*static_cast<Answer*>(a)->window, static_cast<Answer*>(a)->id); },
        &p.answers.back());
    p.buttons.push_back(button);
    p.window->end();
    p.window->set_modal();
    // Equal minimum and maximum sizes keep the box from being resized.
    p.window->size_range(w, h, w, h);
    // Esc and the window manager's close button.
    p.window->callback(
        [](Fl_Widget* w, void* parts) {
            Dismiss(*static_cast<BoxWindow*>(w), static_cast<Parts*>(parts)->onClose);
        },
        &p);
}

MessageBox::~MessageBox() {
    // Deletes the label and the button too, as children of the window.
    delete parts_->window;
}

// Blocks until the box is dismissed, running FLTK's events itself. `afterEvents` is called once
// after showing and then after each wait, including the one that dismissed the box.
int MessageBox::Run(const std::function<void()>& afterEvents) {
    Parts& p = *parts_;
    p.window->show();
    if (!p.buttons.empty()) p.buttons.front()->take_focus();
    afterEvents();
    while (!p.window->done) {
        if (!Fl::first_window()) break;  // the display went away
        Fl::wait();
        afterEvents();
    }
    // If the loop ended without a dismissal, the box answers as if it had been closed.
    return p.window->done ? p.window->answer : p.onClose;
}

ProbeMessageBox MessageBox::Describe() const {
    const Parts& p = *parts_;
    ProbeMessageBox box;
    box.xid = fl_xid(p.window);  // 0 until shown
    box.frame = {p.window->x(), p.window->y(), p.window->w(), p.window->h()};
    box.caption = p.caption;
    box.text = p.text;
    for (const Fl_Button* button : p.buttons) {
        // Button positions are relative to the window, while the frame above is in screen
        // coordinates.
        box.buttons.push_back({{button->x(), button->y(), button->w(), button->h()}, button->label()});
    }
    return box;
}

}  // namespace x11
