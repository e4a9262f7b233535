// The headless window system: dialogs run a test's session instead of an
// event loop, and message boxes are recorded and answered at once.
#include "headless.h"

#include "core/run.h"
#include "wintypes.h"

namespace headless {
namespace {

struct State {
    std::function<void(Operator&)> session;
    std::vector<std::function<void(Operator&)>> whileBox;  // the next box runs the front one
    std::vector<MessageBoxRecord> boxes;
    std::vector<bool> commands;  // the busy state's changes, in order
    int inputDrops = 0;
    int modalRuns = 0;
};

State& TheState() {
    static State state;
    return state;
}

// A dialog's modal run: the test's session, then the core cancels it.
class HeadlessView final : public core::DialogView {
public:
    explicit HeadlessView(core::Dialog& dialog) : dialog_(dialog) {}

    void Run() override {
        State& s = TheState();
        ++s.modalRuns;
        auto session = std::move(s.session);
        s.session = nullptr;
        if (session) {
            Operator op(dialog_);
            session(op);
        }
    }

    int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type) override {
        return Record(true, &dialog_, text, caption, type);
    }

    void ControlChanged(int) override {}
    void WindowChanged() override {}
    // Records each change of the busy state the view hears of.
    void StatusChanged() override {
        if (dialog_.Busy() != busy_) TheState().commands.push_back(busy_ = dialog_.Busy());
    }

    core::Dialog& Dialog() { return dialog_; }

    // Records a box and runs the action that waits for it on the dialog
    // behind it, when there is one; answers with the one button, OK.
    static int Record(bool hasOwner, core::Dialog* over, std::u16string_view text,
                      std::u16string_view caption, unsigned type) {
        State& s = TheState();
        s.boxes.push_back({hasOwner, std::u16string(text), std::u16string(caption), type});
        if (!s.whileBox.empty() && over) {
            auto action = std::move(s.whileBox.front());
            s.whileBox.erase(s.whileBox.begin());
            Operator op(*over);
            action(op);
        }
        return IDOK;
    }

private:
    core::Dialog& dialog_;
    bool busy_ = false;
};

class HeadlessBackend final : public core::Backend {
public:
    std::unique_ptr<core::DialogView> OpenDialog(core::Dialog& dialog) override {
        return std::make_unique<HeadlessView>(dialog);
    }

    int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type,
                       core::DialogView* over) override {
        core::Dialog* const behind = over ? &static_cast<HeadlessView*>(over)->Dialog() : nullptr;
        return HeadlessView::Record(false, behind, text, caption, type);
    }

    void DropInput() override { ++TheState().inputDrops; }
    bool DrawsOnTerminal() const override { return drawsOnTerminal_; }
    void SetDrawsOnTerminal(bool on) { drawsOnTerminal_ = on; }

private:
    bool drawsOnTerminal_ = false;
};

HeadlessBackend& TheBackend() {
    static HeadlessBackend backend;
    return backend;
}

// Hands the headless window system to the core.
void Use() {
    core::UseWindowSystem(&TheBackend());
}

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
    Use();
    TheState().session = std::move(session);
}

void WhileNextMessageBox(std::function<void(Operator&)> action) {
    Use();
    TheState().whileBox.push_back(std::move(action));
}

const std::vector<MessageBoxRecord>& MessageBoxes() {
    return TheState().boxes;
}

int ModalRuns() {
    return TheState().modalRuns;
}

const std::vector<bool>& CommandsRunning() {
    return TheState().commands;
}

int InputDrops() {
    return TheState().inputDrops;
}

void SetDrawsOnTerminal(bool on) {
    TheBackend().SetDrawsOnTerminal(on);
}

void Reset() {
    Use();
    TheBackend().SetDrawsOnTerminal(false);
    State& s = TheState();
    s.inputDrops = 0;
    s.session = nullptr;
    s.whileBox.clear();
    s.boxes.clear();
    s.commands.clear();
    s.modalRuns = 0;
}

}  // namespace headless
