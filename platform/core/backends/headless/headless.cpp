// The headless window system: dialogs run a test's session instead of an
// event loop, and message boxes are recorded and answered at once.
#include "headless.h"

#include "wintypes.h"

namespace headless {
namespace {

struct State {
    std::function<void(Operator&)> session;
    std::vector<std::function<void(Operator&)>> whileBox;  // the next box runs the front one
    std::vector<MessageBoxRecord> boxes;
    std::vector<core::Dialog*> running;  // innermost last
    int modalRuns = 0;
};

State& TheState() {
    static State state;
    return state;
}

class HeadlessBackend final : public core::Backend {
public:
    void RunModal(core::Dialog& dialog) override {
        State& s = TheState();
        ++s.modalRuns;
        s.running.push_back(&dialog);
        auto session = std::move(s.session);
        s.session = nullptr;
        if (session) {
            Operator op(dialog);
            session(op);
        }
        if (!dialog.Ended()) dialog.PressCancel();
        if (!dialog.Ended()) dialog.End(IDCANCEL);  // a dialog that ignores cancel must still end here
        s.running.pop_back();
    }

    int ShowMessageBox(core::Dialog* owner, std::u16string_view text, std::u16string_view caption,
                       unsigned type) override {
        State& s = TheState();
        s.boxes.push_back({owner != nullptr, std::u16string(text), std::u16string(caption), type});
        if (!s.whileBox.empty() && !s.running.empty()) {
            auto action = std::move(s.whileBox.front());
            s.whileBox.erase(s.whileBox.begin());
            Operator op(*s.running.back());
            action(op);
        }
        return IDOK;  // the first button of every type this layer shows
    }

    void ControlChanged(core::Dialog&, int) override {}
    void WindowChanged(core::Dialog&) override {}
};

}  // namespace

int Operator::IndexOf(int id) const {
    return dialog_.IndexOf(id);
}

void Operator::Type(int id, std::u16string_view text) {
    dialog_.Type(IndexOf(id), std::u16string(text));
}

void Operator::Pick(int id, std::size_t item) {
    dialog_.Pick(IndexOf(id), item);
}

void Operator::Click(int id) {
    const int index = IndexOf(id);
    dialog_.SetFocus(index);
    dialog_.Press(index);
}

void Operator::PressOk() {
    dialog_.PressOk();
}

void Operator::PressCancel() {
    dialog_.PressCancel();
}

std::u16string Operator::Text(int id) const {
    const core::Control* c = dialog_.Find(id);
    return c ? c->text : std::u16string();
}

std::vector<std::u16string> Operator::List(int id) const {
    const core::Control* c = dialog_.Find(id);
    return c ? c->items : std::vector<std::u16string>();
}

int Operator::FocusId() const {
    const int focus = dialog_.Focus();
    return focus < 0 ? 0 : dialog_.Controls()[focus].tmpl.id;
}

void SetSession(std::function<void(Operator&)> session) {
    TheState().session = std::move(session);
}

void WhileNextMessageBox(std::function<void(Operator&)> action) {
    TheState().whileBox.push_back(std::move(action));
}

const std::vector<MessageBoxRecord>& MessageBoxes() {
    return TheState().boxes;
}

int ModalRuns() {
    return TheState().modalRuns;
}

void Reset() {
    State& s = TheState();
    s.session = nullptr;
    s.whileBox.clear();
    s.boxes.clear();
    s.modalRuns = 0;
}

}  // namespace headless

namespace core {
Backend& TheBackend() {
    static headless::HeadlessBackend backend;
    return backend;
}
}  // namespace core
