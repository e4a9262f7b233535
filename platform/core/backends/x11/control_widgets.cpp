// control_widgets.cpp - the FLTK widget for each control of a dialog template.
#include "control_widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_Button.H>

#include "core/text.h"
#include "label_text.h"

namespace x11 {
namespace {

// The low two bits of a label's style choose its alignment. Label tests for 1 and 2, so a masked
// value of 0 or 3 stays left-aligned.
constexpr unsigned kStaticAlignMask = 0x3;  // SS_LEFT 0, SS_CENTER 1, SS_RIGHT 2
constexpr unsigned kEditReadOnly = 0x0800;  // ES_READONLY
constexpr unsigned kBorder = 0x00800000;    // WS_BORDER

// Menu item labels: '\\' escapes '/', '\\' and '_'; "&&" is a plain '&'.
std::string MenuText(const std::u16string& text) {
    std::string out;
    // Going byte by byte is safe in UTF-8, because every byte of a multi-byte character is 0x80 or
    // above and cannot match these ASCII marks. "R&D/A_1" becomes "R&&D\/A\_1". Unescaped, the '/'
    // would make FLTK build a submenu, and item positions would no longer match the control's
    // list.
    for (char c : core::ToUtf8(text)) {
        if (c == '/' || c == '\\' || c == '_') out += '\\';
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

// Undoes only the doubled '&', since FLTK already drops the backslashes when it adds an item. The
// stored "R&&D/A_1" reads back as "R&D/A_1", so Items() can be compared with the control's own
// strings. A null label gives an empty string.
std::string FromMenuText(const char* label) {
    std::string out;
    for (const char* p = label ? label : ""; *p; ++p) {
        out += *p;
        // Skips the second '&' of a pair, so "&&&&" yields "&&"; a lone '&' is kept.
        if (p[0] == '&' && p[1] == '&') ++p;
    }
    return out;
}

// Sets the label font only. Widgets with editable text or a menu need textfont and textsize as
// well, which their constructors set.
void UseFont(Fl_Widget& widget, const DialogFont& font) {
    widget.labelfont(font.face);
    widget.labelsize(font.size);
}

// ---- Labels ------------------------------------------------------------

class Label final : public ControlWidget {
public:
    Label(const core::Control& control, const PixelRect& r, const DialogFont& font, FontFallback& fallback,
          const char* kind)
        : box_(new StaticText(r.x, r.y, r.w, r.h)), font_(font), fallback_(fallback), kind_(kind) {
        UseFont(*box_, font);
        Fl_Align across = FL_ALIGN_LEFT;
        if ((control.tmpl.style & kStaticAlignMask) == 1) across = FL_ALIGN_CENTER;
        if ((control.tmpl.style & kStaticAlignMask) == 2) across = FL_ALIGN_RIGHT;
        box_->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_CLIP | across);
        Show(control);
    }
    void Show(const core::Control& control) override {
        std::string text = core::ToUtf8(control.text);
        // The label pointer is null until the first call, so a control with empty text still gets
        // through once and is given its label. Later calls with the same text cost no redraw.
        if (text == text_ && box_->label()) return;
        std::vector<TextRun> runs = fallback_.Runs(text, font_);
        // With runs, the label keeps the original text and the runs go to the box beside it;
        // without them, the label is the text Drawable returns. copy_label duplicates the string,
        // which is needed because the temporary dies at the end of this statement.
        box_->copy_label(ToLabel(runs.empty() ? fallback_.Drawable(text, font_) : text).c_str());
        box_->SetRuns(std::move(runs));
        box_->redraw();
        text_ = std::move(text);
    }
    // The text as the program set it (a character the font lacks is drawn
    // in another font that has it, else a full-width form as its ASCII
    // equivalent).
    std::string Text() const override { return text_; }
    const char* Kind() const override { return kind_; }
    Fl_Widget& Widget() const override { return *box_; }

private:
    // Owned by the FLTK group that was current at construction, so this class never deletes it.
    StaticText* box_;
    DialogFont font_;
    FontFallback& fallback_;
    const char* kind_;
    std::string text_;
};

// ---- Edit boxes ----------------------------------------------------------

class Edit final : public ControlWidget {
public:
    Edit(int index, const core::Control& control, const PixelRect& r, const DialogFont& font,
         ControlEvents& events)
        : input_(new Fl_Input(r.x, r.y, r.w, r.h)), index_(index), events_(events) {
        UseFont(*input_, font);
        input_->textfont(font.face);
        input_->textsize(font.size);
        input_->box((control.tmpl.style & kBorder) ? FL_DOWN_BOX : FL_FLAT_BOX);
        input_->readonly((control.tmpl.style & kEditReadOnly) ? 1 : 0);
        // Reports each change as it happens, so the core's text keeps step with the box instead of
        // waiting for Enter or a loss of focus.
        input_->when(FL_WHEN_CHANGED);
        input_->callback(Changed, this);
        Show(control);
    }
    void Show(const core::Control& control) override {
        const std::string text = core::ToUtf8(control.text);
        // A keystroke comes back here: Changed calls Typed, and the window then shows all controls
        // again. Setting equal text would move the caret, so typing in the middle of a word would
        // throw it out of place.
        if (text != input_->value()) input_->value(text.c_str());
    }
    std::string Text() const override { return input_->value(); }
    const char* Kind() const override { return "edit"; }
    Fl_Widget& Widget() const override { return *input_; }

private:
    static void Changed(Fl_Widget*, void* self) {
        auto* edit = static_cast<Edit*>(self);
        edit->events_.Typed(edit->index_, edit->input_->value());
    }
    Fl_Input* input_;
    int index_;
    ControlEvents& events_;
};

// ---- The drop-down combo box: a text field and its list --------------------

class Combo final : public ControlWidget {
public:
    Combo(int index, const core::Control& control, const PixelRect& r, const DialogFont& font,
          ControlEvents& events)
        : choice_(new Fl_Input_Choice(r.x, r.y, r.w, r.h)), index_(index), events_(events) {
        UseFont(*choice_, font);
        choice_->textfont(font.face);
        choice_->textsize(font.size);
        choice_->input()->readonly(control.IsEditable() ? 0 : 1);
        choice_->input()->when(FL_WHEN_CHANGED);
        // These two callbacks replace the ones Fl_Input_Choice installs on its parts. A pick
        // therefore does not copy the item into the field by itself; the new text arrives through
        // Show once the core has handled Picked.
        choice_->input()->callback(Changed, this);
        choice_->menubutton()->callback(Chosen, this);
        choice_->menubutton()->textfont(font.face);
        choice_->menubutton()->textsize(font.size);
        // The arrow opens the list; it is no tab stop of its own.
        choice_->menubutton()->clear_visible_focus();
        Show(control);
    }
    void Show(const core::Control& control) override {
        std::vector<std::string> items;
        for (const std::u16string& item : control.items) items.push_back(core::ToUtf8(item));
        // The list is rebuilt only when it differs. Show also runs inside the menu's own callback
        // after a pick, and on each keystroke, where an unchanged menu should stay untouched.
        if (items != Items()) {
            choice_->clear();
            for (const std::u16string& item : control.items) choice_->add(MenuText(item).c_str());
        }
        const std::string text = core::ToUtf8(control.text);
        if (text != choice_->input()->value()) choice_->input()->value(text.c_str());
    }
    std::string Text() const override { return choice_->input()->value(); }
    std::vector<std::string> Items() const override {
        std::vector<std::string> items;
        const Fl_Menu_Button* menu = choice_->menubutton();
        for (int n = 0; n < menu->size(); ++n) {
            // FLTK's size() counts the terminating entry, whose text is null, so that entry is
            // skipped here.
            if (menu->text(n)) items.push_back(FromMenuText(menu->text(n)));
        }
        return items;
    }
    const char* Kind() const override { return "combo"; }
    // popup() returns only after the menu closes, and a choice runs Chosen before that, so the
    // control may already have changed when this returns.
    void OpenList() override { choice_->menubutton()->popup(); }
    Fl_Widget& Widget() const override { return *choice_; }
    // The keyboard belongs to the text field inside the group. Widget() still returns the whole
    // group, which contains the field, so the window can map the focus back to this control.
    Fl_Widget& FocusWidget() const override { return *choice_->input(); }

private:
    static void Changed(Fl_Widget*, void* self) {
        auto* combo = static_cast<Combo*>(self);
        combo->events_.Typed(combo->index_, combo->choice_->input()->value());
    }
    static void Chosen(Fl_Widget*, void* self) {
        auto* combo = static_cast<Combo*>(self);
        // The menu is flat, so its value is the item's position in the control's list; it is
        // negative when nothing has been chosen.
        const int item = combo->choice_->menubutton()->value();
        if (item >= 0) combo->events_.Picked(combo->index_, item);
    }
    Fl_Input_Choice* choice_;
    int index_;
    ControlEvents& events_;
};

// ---- Push buttons ------------------------------------------------------------

class PushButton final : public ControlWidget {
public:
    PushButton(int index, const core::Control& control, const PixelRect& r, const DialogFont& font,
               FontFallback& fallback, ControlEvents& events)
        : button_(new Fl_Button(r.x, r.y, r.w, r.h)),
          font_(font),
          fallback_(fallback),
          index_(index),
          events_(events) {
        UseFont(*button_, font);
        button_->callback(Clicked, this);
        Show(control);
    }
    void Show(const core::Control& control) override {
        std::string text = core::ToUtf8(control.text);
        // As in Label, the null label lets the first call through even when the text is empty.
        if (text == text_ && button_->label()) return;
        button_->copy_label(ToLabel(fallback_.Drawable(text, font_)).c_str());
        text_ = std::move(text);
    }
    // Returns the control's own text, not the label, which may differ after Drawable and ToLabel.
    std::string Text() const override { return text_; }
    const char* Kind() const override { return "button"; }
    Fl_Widget& Widget() const override { return *button_; }

private:
    static void Clicked(Fl_Widget*, void* self) {
        auto* button = static_cast<PushButton*>(self);
        button->events_.Pressed(button->index_);
    }
    Fl_Button* button_;
    DialogFont font_;
    FontFallback& fallback_;
    std::string text_;
    int index_;
    ControlEvents& events_;
};

}  // namespace

// A group must be open when this runs, since the new widget joins it and is freed with it. The
// returned object is the callbacks' user data, so it must stay alive as long as the widget can
// report events.
std::unique_ptr<ControlWidget> ControlWidget::Build(int index, const core::Control& control,
                                                    const PixelRect& rect, const DialogFont& font,
                                                    FontFallback& fallback, ControlEvents& events) {
    switch (control.tmpl.kind) {
        case core::ControlKind::Static:
            return std::make_unique<Label>(control, rect, font, fallback, "label");
        case core::ControlKind::Edit:
            return std::make_unique<Edit>(index, control, rect, font, events);
        case core::ControlKind::ComboBox:
            return std::make_unique<Combo>(index, control, rect, font, events);
        case core::ControlKind::Button:
            // Buttons of other styles leave the switch and become an "other" label, which shows
            // their text and reports no events.
            if (control.IsPushButton())
                return std::make_unique<PushButton>(index, control, rect, font, fallback, events);
            break;
        default:
            break;
    }
    // Kinds this window system does not draw yet: their text, inert.
    return std::make_unique<Label>(control, rect, font, fallback, "other");
}

}  // namespace x11
