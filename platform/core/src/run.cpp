// The core library's process-wide state: the window system chosen at start,
// where failure reasons come from, the innermost modal dialog and the first
// fault the program could not see.
#include "run_state.h"

namespace core {
namespace {

struct RunState {
    Backend* windowSystem = nullptr;
    FailureReasonSource reasonSource = nullptr;
    DialogModel* innermost = nullptr;
    std::optional<std::string> failure;
};

RunState& TheRunState() {
    static RunState state;
    return state;
}

}  // namespace

void UseWindowSystem(Backend* backend) {
    TheRunState().windowSystem = backend;
}

Backend* WindowSystem() {
    return TheRunState().windowSystem;
}

void UseFailureReasonSource(FailureReasonSource source) {
    TheRunState().reasonSource = source;
}

std::string FailureReason() {
    const FailureReasonSource source = TheRunState().reasonSource;
    return source ? source() : std::string();
}

DialogModel* InnermostDialog() {
    return TheRunState().innermost;
}

void SetInnermostDialog(DialogModel* dialog) {
    TheRunState().innermost = dialog;
}

std::optional<std::string> Failure() {
    return TheRunState().failure;
}

void NoteFailure(std::string reason) {
    if (!TheRunState().failure) TheRunState().failure = std::move(reason);
}

void ClearFailure() {
    TheRunState().failure.reset();
}

}  // namespace core
