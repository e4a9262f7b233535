// The control widgets of widgets.h.
#include "widgets.h"

#include <optional>
#include <utility>

#include "text_cells.h"
#include "wintypes.h"

namespace terminal {
namespace {

using finalcut::FKey;
using finalcut::FKeyEvent;
using finalcut::FPoint;
using finalcut::FSize;
using finalcut::FString;

FString ToFString(std::u16string_view text) {
    return FString{ToWide(text)};
}
std::u16string FromFString(const FString& text) {
    return FromWide(text.toWString());
}

void Place(finalcut::FWidget& w, const PlacedControl& placed) {
    // Client-area positions: FINAL CUT counts from 1 inside the padding.
    w.setGeometry(
        FPoint{placed.box.col + 1, placed.box.row + 1},
        FSize{static_cast<std::size_t>(placed.box.width), static_cast<std::size_t>(placed.box.height)});
}

finalcut::Align ToAlign(Alignment a) {
    switch (a) {
        case Alignment::Centre:
            return finalcut::Align::Center;
        case Alignment::Right:
            return finalcut::Align::Right;
        default:
            return finalcut::Align::Left;
    }
}

class LabelWidget final : public finalcut::FLabel, public ControlWidget {
public:
    LabelWidget(const PlacedControl& placed, finalcut::FWidget* parent) : FLabel(parent), placed_(placed) {
        Place(*this, placed);
        setAlignment(ToAlign(placed.align));
    }
    finalcut::FWidget& Widget() override { return *this; }
    // The program may set a label's text too: it is wrapped again.
    void Show(const core::Control& control) override {
        std::wstring text;
        for (const std::wstring& line : WrapText(Shown(control.text), placed_.box.width)) {
            text += (text.empty() ? L"" : L"\n") + line;
        }
        setText(FString{text});
        redraw();
    }

private:
    PlacedControl placed_;
};

class EditWidget final : public finalcut::FLineEdit, public ControlWidget {
public:
    EditWidget(int index, const PlacedControl& placed, ControlHost& host, finalcut::FWidget* parent)
        : FLineEdit(parent), index_(index), host_(host) {
        Place(*this, placed);
        setShadow(placed.shadow);
        addCallback("changed", [this] { host_.OnEdited(index_, FromFString(getText())); });
    }
    finalcut::FWidget& Widget() override { return *this; }
    void Show(const core::Control& control) override {
        if (FromFString(getText()) == control.text) return;
        setText(ToFString(control.text));
        redraw();
    }
    void onKeyPress(FKeyEvent* ev) override {
        if (host_.OnKey(index_, ev->key())) return ev->accept();
        FLineEdit::onKeyPress(ev);
    }

private:
    int index_;
    ControlHost& host_;
};

// A list choice is only made when the list closes with Enter or a click;
// moving through the open list and then closing it with Esc leaves the text
// as it was before the list opened.
class ComboWidget final : public finalcut::FComboBox, public ControlWidget {
public:
    ComboWidget(int index, const PlacedControl& placed, ControlHost& host, finalcut::FWidget* parent)
        : FComboBox(parent), index_(index), host_(host) {
        Place(*this, placed);
        setShadow(placed.shadow);
        for (finalcut::FObject* child : getChildren()) {
            if (auto* field = dynamic_cast<finalcut::FLineEdit*>(child)) {
                field->addCallback("changed", [this] { host_.OnEdited(index_, FromFString(getText())); });
            }
            if (auto* dropDown = dynamic_cast<finalcut::FDropDownListBox*>(child)) {
                for (finalcut::FObject* part : dropDown->getChildren()) {
                    if (auto* list = dynamic_cast<finalcut::FListBox*>(part)) list_ = list;
                }
            }
        }
        addCallback("row-changed", [this] {
            if (!open_) host_.OnPicked(index_, FromFString(getText()));
        });
        addCallback("clicked", [this] { Choose(); });
    }
    finalcut::FWidget& Widget() override { return *this; }
    bool ListOpen() const override { return open_; }
    void OpenList() override {
        if (!open_) showDropDown();
    }

    void Show(const core::Control& control) override {
        if (control.items != items_) {
            items_ = control.items;
            clear();
            for (const std::u16string& item : items_) insert(ToFString(item));
            setText(ToFString(control.text));
        } else if (FromFString(getText()) != control.text) {
            Put(ToFString(control.text));
        }
        redraw();
    }
    void showDropDown() override {
        // From an empty box the list starts on its first item.
        if (getText().isEmpty() && !items_.empty()) setCurrentItem(1);
        before_ = getText();
        open_ = true;
        chosen_.reset();
        FComboBox::showDropDown();
    }
    void hideDropDown() override {
        FComboBox::hideDropDown();
        if (!open_) return;
        open_ = false;
        // A move through the list has put its item into the field already
        // (a click does that too); Enter on the first highlight has not.
        const bool moved = getText() != before_;
        chosen_ = moved ? getText() : HighlightedItem();
        if (moved) Restore();
    }
    void onKeyPress(FKeyEvent* ev) override {
        if (host_.OnKey(index_, ev->key())) return ev->accept();
        FComboBox::onKeyPress(ev);
    }

private:
    // The text from before the list opened, and the list's current item
    // with it, so that Up and Down go on from there.
    void Restore() { Put(before_); }

    // Puts `text` into the field, and the list's current item on it when it
    // is an item: FINAL CUT fills the field from the current item too.
    void Put(const FString& text) {
        const std::u16string wanted = FromFString(text);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i] == wanted) setCurrentItem(i + 1);  // FINAL CUT counts items from 1
        }
        setText(text);
        redraw();
    }

    // The list's highlighted item.
    FString HighlightedItem() const {
        if (!list_ || list_->getCount() == 0) return getText();
        return list_->getItem(list_->currentItem()).getText();
    }

    // Enter or a click on an item: FINAL CUT closes the list, then says so.
    void Choose() {
        if (!chosen_) return;
        Put(*chosen_);
        chosen_.reset();
        host_.OnPicked(index_, FromFString(getText()));
    }

    int index_;
    ControlHost& host_;
    std::vector<std::u16string> items_;
    finalcut::FListBox* list_ = nullptr;  // inside FINAL CUT's drop-down window
    bool open_ = false;
    FString before_;
    std::optional<FString> chosen_;
};

class ButtonWidget final : public finalcut::FButton, public ControlWidget {
public:
    ButtonWidget(int index, const PlacedControl& placed, ControlHost& host, finalcut::FWidget* parent)
        : FButton(parent), index_(index), host_(host) {
        Place(*this, placed);
        setShadow(placed.shadow);
        addCallback("clicked", [this] { host_.OnClicked(index_); });
    }
    finalcut::FWidget& Widget() override { return *this; }
    void Show(const core::Control& control) override {
        setText(FString{Shown(control.text)});
        redraw();
    }
    void onKeyPress(FKeyEvent* ev) override {
        if (host_.OnKey(index_, ev->key())) return ev->accept();
        FButton::onKeyPress(ev);
    }

private:
    int index_;
    ControlHost& host_;
};

}  // namespace

bool ControlWidget::Owns(const finalcut::FWidget* w) {
    for (; w; w = w->getParentWidget()) {
        if (w == &Widget()) return true;
    }
    return false;
}

std::unique_ptr<ControlWidget> MakeWidget(const PlacedControl& placed, const core::Control& control,
                                          ControlHost& host, finalcut::FWidget* parent) {
    std::unique_ptr<ControlWidget> widget;
    switch (placed.look) {
        case Look::Label:
            widget = std::make_unique<LabelWidget>(placed, parent);
            break;
        case Look::Edit:
            widget = std::make_unique<EditWidget>(placed.index, placed, host, parent);
            break;
        case Look::ComboBox:
            widget = std::make_unique<ComboWidget>(placed.index, placed, host, parent);
            break;
        case Look::Button:
            widget = std::make_unique<ButtonWidget>(placed.index, placed, host, parent);
            break;
    }
    finalcut::FWidget& w = widget->Widget();
    w.setFocusable(placed.look != Look::Label && control.IsTabStop());
    if (control.tmpl.style & WS_DISABLED) w.setDisable();
    widget->Show(control);
    return widget;
}

}  // namespace terminal
