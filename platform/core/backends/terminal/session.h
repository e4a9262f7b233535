// session.h - FINAL CUT's application object, for as long as a dialog or
// a message box is up.
//
// The first Scope starts FINAL CUT (it takes the terminal), the last one to
// end stops it (the terminal is given back).  A message box shown while no
// dialog is up gets a Scope of its own.
#ifndef TERMINAL_SESSION_H
#define TERMINAL_SESSION_H

#include <final/final.h>

#include <functional>
#include <memory>

namespace terminal {

class Session {
public:
    class Scope {
    public:
        explicit Scope(Session& session);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Session& session_;
    };

    Session();
    ~Session();

    // Only while a Scope is alive.
    finalcut::FApplication& App();

    // Runs after every pass of the event loop; empty to run nothing.
    void SetIdleHook(std::function<void()> hook) { idle_ = std::move(hook); }

private:
    class Application;

    std::unique_ptr<Application> app_;
    int depth_ = 0;
    std::function<void()> idle_;
};

}  // namespace terminal

#endif  // TERMINAL_SESSION_H
