// x11_backend.cpp - the X11 window system, on FLTK.
//
// Each modal run gets a DialogWindow and its own event loop; a message box
// nests another loop inside the command that shows it.  The backend keeps
// the running dialogs and the open message boxes, innermost last, so a box
// can be centred over its dialog and the test probe can see them.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/x.H>

#include "core/backend.h"
#include "core/text.h"
#include "dialog_window.h"
#include "message_box.h"
#include "probe.h"
#include "core/failure_reason.h"

namespace x11 {
namespace {

constexpr int kIdOk = 1;

void Report(const std::string& reason) {
    std::fputs(("orvane-x11: " + reason + "\n").c_str(), stderr);
}

// Opens the X display once; the reason when it cannot be opened.
std::optional<std::string> OpenDisplay() {
    if (fl_display) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        return std::string("cannot open the X display \"") + (name ? name : "") + "\"";
    }
    fl_open_display(display);
    return std::nullopt;
}

bool Viewable(unsigned long xid) {
    XWindowAttributes attributes;
    return xid && XGetWindowAttributes(fl_display, xid, &attributes) && attributes.map_state == IsViewable;
}

class X11Backend final : public core::Backend {
public:
    void RunModal(core::Dialog& dialog) override {
        if (const auto error = OpenDisplay()) {
            Report(*error + "; the dialog is cancelled");
            dialog.PressCancel();
            return;
        }
        std::unique_ptr<DialogWindow> window = DialogWindow::Build(dialog, fonts_);
        dialog.backendData = window.get();
        dialogs_.push_back(window.get());
        window->ShowWithFocus();
        Publish();
        while (!dialog.Ended()) {
            Fl::wait();
            Publish();
        }
        dialogs_.pop_back();
        dialog.backendData = nullptr;
        window->hide();
        window.reset();
        endCode_ = dialog.EndCode();
        Publish();
    }

    int ShowMessageBox(core::Dialog* owner, std::u16string_view text, std::u16string_view caption,
                       unsigned type) override {
        if (const auto error = OpenDisplay()) {
            Report(*error + "; message box not shown: " + core::ToUtf8(text));
            return kIdOk;
        }
        MessageBoxRequest request{core::ToUtf8(text), core::ToUtf8(caption), type, {}, std::nullopt};
        // A box without an owner belongs to the dialog that is running.
        const DialogWindow* over = owner ? static_cast<const DialogWindow*>(owner->backendData) : nullptr;
        if (!over && !dialogs_.empty()) over = dialogs_.back();
        if (over) {
            request.font = over->Font();
            request.over = over->Frame();
        } else {
            request.font = MapDialogFont(u"System", 8);
        }
        // The library's reason for the failure the box tells of; and no key
        // or click made before the box was up answers it.
        if (const std::string reason = core::LastFailureReason(); !reason.empty()) Report(reason);
        DropPendingInput();
        MessageBox box(request, fonts_);
        boxes_.push_back(&box);
        const int answer = box.Run([this] { Publish(); });
        boxes_.pop_back();
        Publish();
        return answer;
    }

    void ControlChanged(core::Dialog& dialog, int index) override {
        if (auto* window = static_cast<DialogWindow*>(dialog.backendData)) window->ControlChanged(index);
    }

    void WindowChanged(core::Dialog& dialog) override {
        if (auto* window = static_cast<DialogWindow*>(dialog.backendData)) window->WindowChanged();
    }

private:
    // Writes what the screen shows to the test probe, once it is drawn.
    void Publish() {
        if (!probe_) return;
        Fl::flush();
        XSync(fl_display, False);
        ProbeState state;
        if (!dialogs_.empty()) {
            state.dialog = dialogs_.back()->Describe();
            state.dialog->viewable = Viewable(state.dialog->xid);
        }
        if (!boxes_.empty()) {
            state.messageBox = boxes_.back()->Describe();
            state.messageBox->viewable = Viewable(state.messageBox->xid);
        }
        if (endCode_) state.endCode = static_cast<long long>(*endCode_);
        if (const auto error = probe_->Publish(state)) {
            Report("probe: " + *error);
            probe_.reset();
        }
    }

    FontFallback fonts_;
    std::vector<DialogWindow*> dialogs_;
    std::vector<MessageBox*> boxes_;
    std::optional<std::intptr_t> endCode_;
    std::optional<Probe> probe_ = Probe::FromEnvironment();
};

}  // namespace
}  // namespace x11

core::Backend& core::TheBackend() {
    static x11::X11Backend backend;
    return backend;
}
