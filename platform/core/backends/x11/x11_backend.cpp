// x11_backend.cpp - the X11 window system, on FLTK.
#include "x11_backend.h"

#include <cstdlib>
#include <memory>

#include <FL/Fl.H>
#include <FL/x.H>

#include "core/text.h"
#include "dialog_window.h"
#include "message_box.h"

namespace x11 {
namespace {

// Declared ahead because each class uses the other: the view's methods that call the backend are
// defined below, once both classes are complete.
class X11Backend;

class X11View final : public core::DialogView {
public:
    X11View(X11Backend& backend, core::Dialog& dialog);

    void Run() override;
    int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type) override;
    void ControlChanged(int index) override { window_->ControlChanged(index); }
    void WindowChanged() override { window_->WindowChanged(); }
    void StatusChanged() override;

    DialogWindow* Window() { return window_.get(); }

private:
    X11Backend& backend_;
    core::Dialog& dialog_;
    std::unique_ptr<DialogWindow> window_;
};

class X11Backend final : public core::Backend {
public:
    explicit X11Backend(Watcher* watcher) : watcher_(watcher) {}

    std::unique_ptr<core::DialogView> OpenDialog(core::Dialog& dialog) override {
        return std::make_unique<X11View>(*this, dialog);
    }

    int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type,
                       core::DialogView* over) override {
        // The cast holds because OpenDialog makes every view of this window system as an X11View.
        return MessageBoxOver(over ? static_cast<X11View*>(over)->Window() : nullptr, text, caption, type);
    }

    int MessageBoxOver(DialogWindow* over, std::u16string_view text, std::u16string_view caption,
                       unsigned type) {
        MessageBoxRequest request{core::ToUtf8(text), core::ToUtf8(caption), type, {}, std::nullopt};
        if (over) {
            request.font = over->Font();
            request.over = over->Frame();
        } else {
            // With no dialog to go over, `over` stays nullopt, which places the box on the screen,
            // and the font must come from here.
            request.font = MapDialogFont(u"System", 8);
        }
        MessageBox box(request, fonts_);
        // The list holds the address of a local, so the pop below must come before this function
        // returns. Boxes nest, so the last entry is this one again once Run is back.
        boxes_.push_back(&box);
        const int answer = box.Run([this] { Tell(); });
        boxes_.pop_back();
        Tell();
        return answer;
    }

    // A running total: drops of 2 and then 3 keys are reported as 5.
    void DropInput() override { droppedKeys_ += DropPendingInput(); }
    bool DrawsOnTerminal() const override { return false; }

    FontFallback& Fonts() { return fonts_; }

    void Opened(DialogWindow* window) {
        dialogs_.push_back(window);
        Tell();
    }
    void Closed(std::intptr_t endCode) {
        // Dialogs end innermost first, so the last entry is the one that closed. The end code is
        // stored before Tell, so the watcher gets both changes in one call.
        dialogs_.pop_back();
        endCode_ = endCode;
        Tell();
    }
    // After each pass of a dialog's event loop.
    void Tell() {
        if (watcher_) watcher_->Shown(dialogs_, boxes_, endCode_, droppedKeys_);
    }

private:
    Watcher* watcher_;
    FontFallback fonts_;
    std::vector<DialogWindow*> dialogs_;
    std::vector<MessageBox*> boxes_;
    // Empty until a first dialog closes, then the code of the latest one.
    std::optional<std::intptr_t> endCode_;
    int droppedKeys_ = 0;  // key presses dropped so far, made while commands ran
};

X11View::X11View(X11Backend& backend, core::Dialog& dialog)
    : backend_(backend), dialog_(dialog), window_(DialogWindow::Build(dialog, backend.Fonts())) {}

void X11View::Run() {
    window_->ShowWithFocus();
    backend_.Opened(window_.get());
    // The loop also stops when FLTK has no window left to show, even if the dialog has not ended;
    // wait() would then have nothing to deliver.
    while (!dialog_.Ended() && Fl::first_window()) {
        Fl::wait();
        backend_.Tell();
    }
    window_->hide();
    backend_.Closed(dialog_.EndCode());
}

void X11View::StatusChanged() {
    window_->StatusChanged();
    // A command may be running with no event loop pass due, so the watcher is told here.
    backend_.Tell();
}

int X11View::ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type) {
    return backend_.MessageBoxOver(window_.get(), text, caption, type);
}

}  // namespace

core::Backend* OpenX11(std::string& reason, Watcher* watcher) {
    if (!fl_display) {
        // Opened by hand because FLTK's own opening ends the process on failure, while here the
        // caller gets a reason.
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            const char* name = std::getenv("DISPLAY");
            reason = name && *name ? std::string("cannot open the X display \"") + name + "\""
                                   : std::string("no X display: DISPLAY is not set");
            return nullptr;
        }
        fl_open_display(display);
    }
    // Built on the first successful call only: a later call returns the same backend and its
    // `watcher` is ignored. A failed call returns earlier, so it can be tried again.
    static X11Backend backend(watcher);
    return &backend;
}

}  // namespace x11
