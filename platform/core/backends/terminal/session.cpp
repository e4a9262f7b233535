// The FINAL CUT application of session.h.
#include "session.h"

#include "terminal_guard.h"

namespace terminal {
namespace {

// FINAL CUT reads options from its argument vector; the program's command
// line is not read, so it gets only a name.
int argumentCount = 1;
char programName[] = "orvane";
char* arguments[] = {programName, nullptr};

}  // namespace

class Session::Application final : public finalcut::FApplication {
public:
    explicit Application(const std::function<void()>& idle) : FApplication(argumentCount, arguments), idle_(idle) {}

private:
    void processExternalUserEvent() override {
        if (idle_) idle_();
    }

    const std::function<void()>& idle_;
};

Session::Session() = default;
Session::~Session() = default;

Session::Scope::Scope(Session& session) : session_(session) {
    if (session_.depth_++ > 0) return;
    SaveTerminal();
    session_.app_ = std::make_unique<Application>(session_.idle_);
    GuardTerminal();
}

Session::Scope::~Scope() {
    if (--session_.depth_ > 0) return;
    session_.app_.reset();
    ScreenReleased();
    RestoreTerminal();
}

finalcut::FApplication& Session::App() { return *app_; }

}  // namespace terminal
