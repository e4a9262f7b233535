// The dialog window of dialog_window.h.
#include "dialog_window.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "keys.h"
#include "text_cells.h"

namespace terminal {

using finalcut::FPoint;
using finalcut::FSize;
using finalcut::FString;

namespace {

constexpr int kCaptionOkWidth = 4;  // " OK "

std::size_t Size(int cells) {
    return static_cast<std::size_t>(std::max(cells, 1));
}

}  // namespace

// The one line shown over the whole terminal while the window does not fit.
class DialogWindow::Notice final : public finalcut::FWindow {
public:
    explicit Notice(finalcut::FWidget* parent) : FWindow(parent) {
        setAlwaysOnTop();
        unsetShadow();
    }
    void Say(const std::string& text, int columns, int rows) {
        text_ = FString{text};
        setGeometry(FPoint{1, 1}, FSize{Size(columns), Size(rows)}, false);
        if (!isShown()) show();
        raiseWindow(this);
        redraw();
    }

private:
    void draw() override {
        setColor();
        clearArea();
        print() << FPoint{1, 1} << text_;
    }

    FString text_;
};

DialogWindow::DialogWindow(core::Dialog& dialog, finalcut::FWidget* parent)
    : FDialog(parent), dialog_(dialog), layout_(LayOut(dialog.Template())) {
    setText(FString{Shown(dialog_.Caption())});
    setTitlebarButtonVisibility(false);
    setShadow(false);
    BuildControls();
    if (dialog_.HasCaptionOk()) BuildCaptionOk();
    // FINAL CUT's application takes one child, the main window: the notice
    // is a window of this one.
    notice_ = std::make_unique<Notice>(this);
}

// The widgets go first, while the rest is still whole: destroying a combo
// box makes FINAL CUT activate this window again.
DialogWindow::~DialogWindow() {
    if (getFocusWidget() && Owns(getFocusWidget())) setFocusWidget(nullptr);
    byIndex_.clear();
    widgets_.clear();
    captionOk_.reset();
    notice_.reset();
}

bool DialogWindow::Owns(const finalcut::FWidget* w) const {
    for (; w; w = w->getParentWidget()) {
        if (w == this) return true;
    }
    return false;
}

void DialogWindow::BuildControls() {
    byIndex_.assign(dialog_.Controls().size(), nullptr);
    for (const PlacedControl& placed : layout_.controls) {
        const core::Control& control = dialog_.Controls()[placed.index];
        widgets_.push_back(MakeWidget(placed, control, *this, this));
        byIndex_[placed.index] = widgets_.back().get();
        widgets_.back()->Widget().addCallback("focus-in", [this] { SyncFocus(); });
    }
}

void DialogWindow::BuildCaptionOk() {
    captionOk_ = std::make_unique<finalcut::FButton>(FString{L"OK"}, this);
    captionOk_->ignorePadding();
    captionOk_->setFlat();
    captionOk_->setShadow(false);
    captionOk_->setFocusable(false);
    captionOk_->setClickAnimation(false);
    const int width = layout_.width + kFrameColumns;
    captionOk_->setGeometry(FPoint{width - kCaptionOkWidth, 1}, FSize{Size(kCaptionOkWidth), 1});
    captionOk_->addCallback("clicked", [this] {
        dialog_.PressOk();
        AfterOperation();
    });
}

void DialogWindow::Start() {
    Place();
    if (ControlWidget* focus = WidgetOf(dialog_.Focus())) focus->Widget().setFocus();
    show();
    SyncFocus();
}

void DialogWindow::ControlChanged(int index) {
    if (ControlWidget* w = WidgetOf(index)) w->Show(dialog_.Controls()[index]);
}

void DialogWindow::WindowChanged() {
    if (isShown()) Place();
}

void DialogWindow::SyncFocus() {
    finalcut::FWidget* focus = getFocusWidget();
    if (!focus || byIndex_.empty()) return;
    for (const PlacedControl& placed : layout_.controls) {
        if (byIndex_[placed.index]->Owns(focus)) {
            if (dialog_.Focus() != placed.index) dialog_.SetFocus(placed.index);
            break;
        }
    }
    finalcut::FApplication::setKeyboardWidget(focus);
}

void DialogWindow::Place() {
    if (placing_) return;  // setGeometry below asks for adjustSize() again
    placing_ = true;
    const int columns = static_cast<int>(getDesktopWidth());
    const int rows = static_cast<int>(getDesktopHeight());
    const WindowPlace place = PlaceWindow(dialog_.Template(), layout_, dialog_.Centred(), columns, rows);
    if (place.fits) {
        if (notice_->isShown()) notice_->hide();
        setGeometry(FPoint{place.col, place.row}, FSize{Size(place.width), Size(place.height)});
        redraw();
    } else {
        notice_->Say(TooSmallText(place, columns, rows), columns, rows);
    }
    placing_ = false;
}

void DialogWindow::adjustSize() {
    FDialog::adjustSize();
    Place();
}

void DialogWindow::draw() {
    FDialog::draw();
    if (captionOk_) captionOk_->redraw();
    if (status_.empty()) return;
    // On the bottom frame line, from its third column, cut to fit.
    const int room = static_cast<int>(getWidth()) - 6;
    if (room < 1) return;
    std::wstring shown = L" " + status_ + L" ";
    while (TextWidth(shown) > room + 2) shown.pop_back();
    setColor();
    print() << FPoint{3, static_cast<int>(getHeight())} << FString{shown};
}

void DialogWindow::StatusChanged() {
    std::wstring status = Shown(dialog_.StatusLine());
    if (status == status_) return;
    status_ = std::move(status);
    redraw();
    // Now, not at the next pass of the event loop: a command may run next.
    forceTerminalUpdate();
}

void DropTypedAhead() {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    finalcut::FKeyboard::getInstance().clearKeyBuffer();
}

// FINAL CUT's own close keys and its close of the main window: the dialog's
// cancel, as the platform makes a close out of it.
void DialogWindow::onClose(finalcut::FCloseEvent* ev) {
    if (!dialog_.Ended()) dialog_.PressCancel();
    if (dialog_.Ended()) {
        ev->accept();
        AfterOperation();
    } else {
        ev->ignore();
    }
}

void DialogWindow::onWindowActive(finalcut::FEvent* ev) {
    FDialog::onWindowActive(ev);
    if (captionOk_) captionOk_->redraw();
}

void DialogWindow::onWindowInactive(finalcut::FEvent* ev) {
    FDialog::onWindowInactive(ev);
    if (captionOk_) captionOk_->redraw();
}

bool DialogWindow::OnKey(int index, finalcut::FKey key) {
    const std::optional<core::DialogKey> dialogKey = DialogKeyOf(key);
    if (!dialogKey) return false;
    ControlWidget* widget = WidgetOf(index);
    if (dialog_.Focus() != index) dialog_.SetFocus(index);
    switch (dialog_.Key(*dialogKey, widget && widget->ListOpen())) {
        case core::KeyResult::PassOn:
            return false;
        case core::KeyResult::OpenList:
            if (widget) widget->OpenList();
            return true;
        case core::KeyResult::Done:
            if (dialog_.Ended()) {
                AfterOperation();
            } else {
                ControlChanged(index);
                FocusOnCore();
            }
            return true;
    }
    return false;
}

// Puts FINAL CUT's focus where the core's is (after Tab, say).
void DialogWindow::FocusOnCore() {
    ControlWidget* widget = WidgetOf(dialog_.Focus());
    if (!widget || widget->Owns(getFocusWidget())) return;
    widget->Widget().setFocus();
    redraw();
    SyncFocus();
}

void DialogWindow::OnEdited(int index, std::u16string text) {
    const core::Control& control = dialog_.Controls()[index];
    if (control.text == text) return;
    dialog_.Type(index, std::move(text));
    // The core keeps what it accepts; the widget shows that.
    ControlChanged(index);
}

void DialogWindow::OnPicked(int index, std::u16string text) {
    const core::Control& control = dialog_.Controls()[index];
    for (std::size_t item = 0; item < control.items.size(); ++item) {
        if (control.items[item] == text) {
            dialog_.Pick(index, item);
            ControlChanged(index);
            return;
        }
    }
    OnEdited(index, std::move(text));
}

void DialogWindow::OnClicked(int index) {
    SyncFocus();
    dialog_.Press(index);
    AfterOperation();
}

// The dialog may have ended (OK, cancel, or a command that ended it): then
// the modal loop stops.
void DialogWindow::AfterOperation() {
    if (!dialog_.Ended()) return;
    if (auto* app = finalcut::FApplication::getApplicationObject()) app->exitLoop();
}

Look DialogWindow::LookOf(int index) const {
    for (const PlacedControl& placed : layout_.controls) {
        if (placed.index == index) return placed.look;
    }
    return Look::Label;
}

ControlWidget* DialogWindow::WidgetOf(int index) const {
    if (index < 0 || index >= static_cast<int>(byIndex_.size())) return nullptr;
    return byIndex_[index];
}

}  // namespace terminal
