// probe_entry.cpp - the entry point of the test build of the X11 module: the
// window system with a watcher that writes what is on the screen to the
// file named by ORVANE_X11_PROBE (probe.h).  Never installed.
#include <cstdio>
#include <string>

#include <FL/Fl.H>
#include <FL/x.H>

#include "core/backend.h"
#include "dialog_window.h"
#include "message_box.h"
#include "probe.h"
#include "x11_backend.h"

namespace x11 {
namespace {

bool Viewable(unsigned long xid) {
    XWindowAttributes attributes;
    return xid && XGetWindowAttributes(fl_display, xid, &attributes) && attributes.map_state == IsViewable;
}

// Writes the screen to the probe once it is drawn.
class ProbeWatcher final : public Watcher {
public:
    explicit ProbeWatcher(std::optional<Probe> probe) : probe_(std::move(probe)) {}

    void Shown(const std::vector<DialogWindow*>& dialogs, const std::vector<MessageBox*>& boxes,
               std::optional<std::intptr_t> lastEndCode, int droppedKeys) override {
        if (!probe_) return;
        Fl::flush();
        XSync(fl_display, False);
        ProbeState state;
        if (!dialogs.empty()) {
            state.dialog = dialogs.back()->Describe();
            state.dialog->viewable = Viewable(state.dialog->xid);
        }
        if (!boxes.empty()) {
            state.messageBox = boxes.back()->Describe();
            state.messageBox->viewable = Viewable(state.messageBox->xid);
        }
        if (lastEndCode) state.endCode = static_cast<long long>(*lastEndCode);
        state.droppedKeys = droppedKeys;
        if (const auto error = probe_->Publish(state)) {
            std::fprintf(stderr, "orvane-x11: probe: %s\n", error->c_str());
            probe_.reset();
        }
    }

private:
    std::optional<Probe> probe_;
};

}  // namespace
}  // namespace x11

extern "C" __attribute__((visibility("default"))) core::Backend* orvane_window_system_v4(
    int version, char* reason, std::size_t capacity) {
    static x11::ProbeWatcher watcher(x11::Probe::FromEnvironment());
    std::string why = "interface version mismatch";
    core::Backend* backend =
        version == core::kBackendInterfaceVersion ? x11::OpenX11(why, &watcher) : nullptr;
    if (!backend && reason && capacity > 0) std::snprintf(reason, capacity, "%s", why.c_str());
    return backend;
}
