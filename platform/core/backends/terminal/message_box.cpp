// The message box of message_box.h.
#include "message_box.h"

#include <algorithm>

#include "text_cells.h"
#include "wintypes.h"

namespace terminal {
namespace {

using finalcut::FMessageBox;
using finalcut::FPoint;
using finalcut::FString;

// Columns a box takes besides its text: frame and margins.
constexpr int kBoxMargins = 8;
constexpr int kWidestText = 60;

// Wraps before the box is built, so the box only sees finished lines. On 80 columns the width is
// min(72, 60) = 60, on 40 it is 32, and on 8 or fewer the lower bound keeps it at 1.
std::wstring WrappedFor(std::u16string_view text, int columns) {
    std::wstring out;
    const int width = std::clamp(columns - kBoxMargins, 1, kWidestText);
    for (const std::wstring& line : WrapText(Shown(text), width)) out += (out.empty() ? L"" : L"\n") + line;
    return out;
}

class MessageBoxWindow final : public FMessageBox {
public:
    // `over` is only borrowed and may be null; it must stay alive until the box has closed.
    MessageBoxWindow(const FString& caption, FString&& text, finalcut::FWidget* parent,
                     finalcut::FWidget* over)
        : FMessageBox(caption, std::move(text), ButtonType::Ok, ButtonType::Reject, ButtonType::Reject,
                      parent),
          over_(over) {
        setTitlebarButtonVisibility(false);
    }

private:
    // Ctrl-C closes the box as Esc does.
    void onKeyPress(finalcut::FKeyEvent* ev) override {
        if (ev->key() == finalcut::FKey::Ctrl_c) {
            ev->accept();
            done(ButtonType::Reject);
            return;
        }
        FMessageBox::onKeyPress(ev);
    }

    // FINAL CUT centres a box on the terminal, and sizes it only when it
    // is shown; this one goes over its window.
    void adjustSize() override {
        // The base call comes first because Centre() works from the box's final size.
        FMessageBox::adjustSize();
        Centre();
    }
    void onShow(finalcut::FShowEvent* ev) override {
        FMessageBox::onShow(ev);
        Centre();
    }
    void Centre() {
        // With no visible window to go over, the position FINAL CUT chose stands.
        if (!over_ || !over_->isShown()) return;
        const finalcut::FRect& area = over_->getTermGeometry();
        // Sizes become int so that the differences below can go negative when the box is larger
        // than its window.
        const int width = static_cast<int>(getWidth());
        const int height = static_cast<int>(getHeight());
        const int columns = static_cast<int>(getDesktopWidth());
        const int rows = static_cast<int>(getDesktopHeight());
        // A box 20 wide over a window at column 11, 40 wide, starts at 11 + (40 - 20) / 2 = 21.
        // The inner max keeps the upper bound from falling below 1, which std::clamp requires: a
        // box of 90 on 80 columns goes to column 1.
        const int col = std::clamp(area.getX1() + (static_cast<int>(area.getWidth()) - width) / 2, 1,
                                   std::max(1, columns - width + 1));
        const int row = std::clamp(area.getY1() + (static_cast<int>(area.getHeight()) - height) / 2, 1,
                                   std::max(1, rows - height + 1));
        setPos(FPoint{col, row}, false);
    }

    finalcut::FWidget* over_;
};

}  // namespace

int RunMessageBox(finalcut::FWidget* parent, finalcut::FWidget* over, std::u16string_view text,
                  std::u16string_view caption) {
    const int columns = static_cast<int>(parent->getDesktopWidth());
    MessageBoxWindow box(FString{Shown(caption)}, FString{WrappedFor(text, columns)}, parent, over);
    box.exec();
    // The result of exec() is not looked at, so Esc and Ctrl-C also report IDOK.
    return IDOK;
}

}  // namespace terminal
