// The core library's process-wide state: the window system chosen at start
// and the first fault the program could not see.
#include "run_state.h"

namespace core {
namespace {

struct RunState {
    Backend* windowSystem = nullptr;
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
