// The dialog manager's model of one dialog: its controls made from the
// template and the initialisation data, their texts and lists, the focus in
// tab order, the dialog keys, and the operator's operations turned into
// commands.
#include <algorithm>

#include "dialog_model.h"
#include "run_state.h"
#include "wintypes.h"

namespace core {
namespace {

constexpr std::uint16_t kAddListItems = 0x0403;  // the add-items message of dialog init data
constexpr std::uint32_t kButtonTypeMask = 0x0F;  // BS_TYPEMASK: the kind of button
constexpr std::uint32_t kComboTypeMask = 0x03;   // CBS_SIMPLE, CBS_DROPDOWN, CBS_DROPDOWNLIST
constexpr std::uint32_t kListBoxSort = 0x0002;   // LBS_SORT

// The order of a sorted list: case-insensitive, then by code unit, as the
// platform's list boxes compare.
bool ListLess(const std::u16string& a, const std::u16string& b) {
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
    }
    return a.size() < b.size();
}

bool IsSorted(const Control& c) {
    return (c.tmpl.kind == ControlKind::ComboBox && (c.tmpl.style & CBS_SORT)) ||
           (c.tmpl.kind == ControlKind::ListBox && (c.tmpl.style & kListBoxSort));
}

void AddListItem(Control& c, std::u16string item) {
    if (IsSorted(c)) {
        // After any equal items, so that equal items keep the order they came in.
        c.items.insert(std::upper_bound(c.items.begin(), c.items.end(), item, ListLess), std::move(item));
    } else {
        c.items.push_back(std::move(item));
    }
}

}  // namespace

bool Control::IsUsable() const {
    return (tmpl.style & WS_VISIBLE) && !(tmpl.style & WS_DISABLED);
}

bool Control::IsTabStop() const {
    return (tmpl.style & WS_TABSTOP) && IsUsable();
}

bool Control::IsPushButton() const {
    const std::uint32_t type = tmpl.style & kButtonTypeMask;
    return tmpl.kind == ControlKind::Button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

bool Control::IsDefaultButton() const {
    return tmpl.kind == ControlKind::Button && (tmpl.style & kButtonTypeMask) == BS_DEFPUSHBUTTON;
}

bool Control::IsEditable() const {
    if (!IsUsable()) return false;
    if (tmpl.kind == ControlKind::Edit) return !(tmpl.style & ES_READONLY);
    if (tmpl.kind == ControlKind::ComboBox) return (tmpl.style & kComboTypeMask) != CBS_DROPDOWNLIST;
    return false;
}

DialogModel::DialogModel(DialogTemplate tmpl, const std::vector<DialogInitEntry>& init)
    : tmpl_(std::move(tmpl)) {
    for (const ControlTemplate& c : tmpl_.controls) controls_.push_back(Control{c, c.text, {}});
    for (const DialogInitEntry& entry : init) {
        const int index = IndexOf(entry.controlId);
        if (index < 0 || entry.message != kAddListItems) continue;
        Control& c = controls_[index];
        if (c.tmpl.kind != ControlKind::ComboBox && c.tmpl.kind != ControlKind::ListBox) continue;
        for (std::u16string& item : DialogInitListItems(entry)) AddListItem(c, std::move(item));
    }
}

bool DialogModel::HasCaptionOk() const {
    return (tmpl_.exStyle & WS_EX_CAPTIONOKBTN) != 0;
}

void DialogModel::Type(int index, std::u16string text) {
    if (!Valid(index) || ended_) return;
    Control& c = controls_[index];
    if (c.IsEditable()) c.text = std::move(text);
}

void DialogModel::Pick(int index, std::size_t item) {
    if (!Valid(index) || ended_) return;
    Control& c = controls_[index];
    if (c.tmpl.kind == ControlKind::ComboBox && c.IsUsable() && item < c.items.size()) c.text = c.items[item];
}

void DialogModel::Press(int index) {
    if (!Valid(index) || ended_) return;
    const Control& c = controls_[index];
    if (!c.IsPushButton() || !c.IsUsable()) return;
    // A click inside a command's message box is the program's to refuse;
    // the busy state is the outermost command's.
    if (commandRunning_) {
        Command(c.tmpl.id, BN_CLICKED);
        return;
    }
    commandRunning_ = true;
    messageBoxShown_ = false;
    SetStatus(std::u16string(kBusyMark));
    Command(c.tmpl.id, BN_CLICKED);
    // What the operator typed while the busy mark was up is dropped: nothing
    // typed blind acts on what the command left on the screen.  A message
    // box has dropped what came before it and taken the mark down; what is
    // typed after it is answered, the operator sees the dialog as the
    // command leaves it, and the keys are theirs.
    const bool typedBlind = !messageBoxShown_;
    if (typedBlind && backend_) backend_->DropInput();
    commandRunning_ = false;
    if (typedBlind) status_.clear();
    if (view_) view_->StatusChanged();
}

void DialogModel::MessageBoxComing(std::u16string reason) {
    const bool busyMarkUp = commandRunning_ && !messageBoxShown_;
    if (commandRunning_) messageBoxShown_ = true;
    if (!reason.empty() || busyMarkUp) SetStatus(std::move(reason));
}

void DialogModel::SetStatus(std::u16string status) {
    status_ = std::move(status);
    if (view_) view_->StatusChanged();
}

void DialogModel::PressOk() {
    if (!ended_) Command(IDOK, BN_CLICKED);
}

void DialogModel::PressCancel() {
    if (!ended_) Command(IDCANCEL, BN_CLICKED);
}

KeyResult DialogModel::Key(DialogKey key, bool listOpen) {
    if (ended_) return KeyResult::PassOn;
    const Control* focused = Valid(focus_) ? &controls_[focus_] : nullptr;
    const bool onButton = focused && focused->IsPushButton();
    const bool onCombo = focused && focused->tmpl.kind == ControlKind::ComboBox;
    switch (key) {
        case DialogKey::Tab:
        case DialogKey::BackTab:
            if (listOpen) return KeyResult::PassOn;
            SetFocus(NextTabStop(focus_, key == DialogKey::BackTab));
            return KeyResult::Done;
        case DialogKey::Enter:
            if (listOpen) return KeyResult::PassOn;
            if (onButton) {
                Press(focus_);
                return KeyResult::Done;
            }
            for (std::size_t i = 0; i < controls_.size(); ++i) {
                if (controls_[i].IsDefaultButton() && controls_[i].IsUsable()) {
                    Press(static_cast<int>(i));
                    return KeyResult::Done;
                }
            }
            return KeyResult::PassOn;
        case DialogKey::Space:
            if (!onButton) return KeyResult::PassOn;
            Press(focus_);
            return KeyResult::Done;
        case DialogKey::Escape:
            if (listOpen) return KeyResult::PassOn;
            PressCancel();
            return KeyResult::Done;
        case DialogKey::Cancel:
            PressCancel();
            return KeyResult::Done;
        case DialogKey::OpenList:
            return onCombo && !listOpen ? KeyResult::OpenList : KeyResult::PassOn;
        case DialogKey::Up:
        case DialogKey::Down:
            if (!onCombo || listOpen) return KeyResult::PassOn;
            return StepList(focus_, key == DialogKey::Up);
    }
    return KeyResult::PassOn;
}

// Up and Down on a closed combo box: the item before or after the one the
// text names; the first item when the text names none.
KeyResult DialogModel::StepList(int index, bool backwards) {
    const Control& c = controls_[index];
    if (c.items.empty() || !c.IsUsable()) return KeyResult::Done;
    const auto at = std::find(c.items.begin(), c.items.end(), c.text);
    std::size_t item = 0;
    if (at != c.items.end()) {
        const std::size_t now = static_cast<std::size_t>(at - c.items.begin());
        item = backwards ? (now == 0 ? 0 : now - 1) : std::min(now + 1, c.items.size() - 1);
    }
    Pick(index, item);
    return KeyResult::Done;
}

void DialogModel::SetFocus(int index) {
    if (Valid(index) && controls_[index].IsUsable()) focus_ = index;
}

int DialogModel::NextTabStop(int index, bool backwards) const {
    const int n = static_cast<int>(controls_.size());
    if (n == 0) return -1;
    int i = index < 0 ? (backwards ? 0 : n - 1) : index;
    for (int step = 0; step < n; ++step) {
        i = backwards ? (i + n - 1) % n : (i + 1) % n;
        if (controls_[i].IsTabStop()) return i;
    }
    return -1;
}

bool DialogModel::SetText(int id, std::u16string text) {
    const int index = IndexOf(id);
    if (index < 0) return false;
    controls_[index].text = std::move(text);
    if (view_) view_->ControlChanged(index);
    return true;
}

void DialogModel::SetIcon(bool big, const Icon* icon) {
    (big ? bigIcon_ : smallIcon_) = icon;
    if (view_) view_->WindowChanged();
}

void DialogModel::SetCentred() {
    centred_ = true;
    if (view_) view_->WindowChanged();
}

void DialogModel::RunModal(Backend& backend) {
    backend_ = &backend;
    view_ = backend.OpenDialog(*this);
    if (view_) {
        // The innermost dialog is the one whose view is up.
        DialogModel* const outer = InnermostDialog();
        SetInnermostDialog(this);
        view_->Run();
        SetInnermostDialog(outer);
    }
    // The window system could not go on: the dialog is cancelled, and one
    // that ignores its cancel still ends here.
    if (!ended_) PressCancel();
    if (!ended_) End(IDCANCEL);
    view_.reset();
    backend_ = nullptr;
}

void DialogModel::Command(int id, int notification) {
    if (onCommand_) onCommand_(id, notification);
}

}  // namespace core
