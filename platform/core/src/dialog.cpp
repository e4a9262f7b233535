// The dialog manager's model of one dialog: its controls made from the
// template and the initialisation data, their texts and lists, the focus in
// tab order, and the operator's operations turned into commands.
#include <algorithm>

#include "core/backend.h"
#include "wintypes.h"

namespace core {
namespace {

constexpr std::uint16_t kAddListItems = 0x0403;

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
           (c.tmpl.kind == ControlKind::ListBox && (c.tmpl.style & 0x0002L /* LBS_SORT */));
}

void AddListItem(Control& c, std::u16string item) {
    if (IsSorted(c)) {
        // After any equal items, so that equal items keep the order they came in.
        c.items.insert(std::upper_bound(c.items.begin(), c.items.end(), item, ListLess), std::move(item));
    } else {
        c.items.push_back(std::move(item));
    }
}

bool Usable(const Control& c) {
    return (c.tmpl.style & WS_VISIBLE) && !(c.tmpl.style & WS_DISABLED);
}

}  // namespace

bool Control::IsTabStop() const {
    return (tmpl.style & WS_TABSTOP) && Usable(*this);
}

bool Control::IsPushButton() const {
    const std::uint32_t type = tmpl.style & 0x0F;
    return tmpl.kind == ControlKind::Button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

bool Control::IsEditable() const {
    if (!Usable(*this)) return false;
    if (tmpl.kind == ControlKind::Edit) return !(tmpl.style & ES_READONLY);
    if (tmpl.kind == ControlKind::ComboBox) return (tmpl.style & 0x3) != CBS_DROPDOWNLIST;
    return false;
}

Dialog::Dialog(DialogTemplate tmpl, const std::vector<DialogInitEntry>& init) : tmpl_(std::move(tmpl)) {
    for (const ControlTemplate& c : tmpl_.controls) controls_.push_back(Control{c, c.text, {}});
    for (const DialogInitEntry& entry : init) {
        Control* c = FindMutable(entry.controlId);
        if (!c || entry.message != kAddListItems) continue;
        if (c->tmpl.kind != ControlKind::ComboBox && c->tmpl.kind != ControlKind::ListBox) continue;
        for (std::u16string& item : DialogInitListItems(entry)) AddListItem(*c, std::move(item));
    }
}

int Dialog::IndexOf(int id) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].tmpl.id == id) return static_cast<int>(i);
    }
    return -1;
}

const Control* Dialog::Find(int id) const {
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &controls_[i];
}

Control* Dialog::FindMutable(int id) {
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &controls_[i];
}

bool Dialog::HasCaptionOk() const {
    return (tmpl_.exStyle & 0x80000000u) != 0;
}

void Dialog::Type(int index, std::u16string text) {
    if (index < 0 || index >= static_cast<int>(controls_.size()) || ended_) return;
    Control& c = controls_[index];
    if (c.IsEditable()) c.text = std::move(text);
}

void Dialog::Pick(int index, std::size_t item) {
    if (index < 0 || index >= static_cast<int>(controls_.size()) || ended_) return;
    Control& c = controls_[index];
    if (c.tmpl.kind == ControlKind::ComboBox && Usable(c) && item < c.items.size()) c.text = c.items[item];
}

void Dialog::Press(int index) {
    if (index < 0 || index >= static_cast<int>(controls_.size()) || ended_) return;
    const Control& c = controls_[index];
    if (c.IsPushButton() && Usable(c)) Command(c.tmpl.id, BN_CLICKED);
}

void Dialog::PressOk() {
    if (!ended_) Command(IDOK, BN_CLICKED);
}

void Dialog::PressCancel() {
    if (!ended_) Command(IDCANCEL, BN_CLICKED);
}

void Dialog::SetFocus(int index) {
    if (index >= 0 && index < static_cast<int>(controls_.size()) && Usable(controls_[index])) focus_ = index;
}

int Dialog::NextTabStop(int index, bool backwards) const {
    const int n = static_cast<int>(controls_.size());
    if (n == 0) return -1;
    int i = index < 0 ? (backwards ? 0 : n - 1) : index;
    for (int step = 0; step < n; ++step) {
        i = backwards ? (i + n - 1) % n : (i + 1) % n;
        if (controls_[i].IsTabStop()) return i;
    }
    return -1;
}

void Dialog::Command(int id, int notification) {
    if (onCommand_) onCommand_(id, notification);
}

}  // namespace core
