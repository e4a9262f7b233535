// The one clean-up path of terminal_guard.h.
//
// The state here is process-wide because a signal handler can reach
// nothing else; it is written only outside the handlers.
#include "terminal_guard.h"

#include "finalcut_workarounds.h"

#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace terminal {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxSignal = 32;

struct Saved {
    termios settings{};
    bool haveSettings = false;
    volatile sig_atomic_t screenTaken = 0;
    bool haveFormer = false;
    bool exitHookInstalled = false;
    struct sigaction former[kMaxSignal] {};
};

Saved& State() {
    static Saved saved;
    return saved;
}

void WriteAll(int fd, std::string_view sequence) {
    const char* text = sequence.data();
    std::size_t size = sequence.size();
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OnSignal(int signal) {
    RestoreTerminal();
    // The signal's former course: the handler before ours (a sanitizer's,
    // say) or the default action.
    ::sigaction(signal, &State().former[signal], nullptr);
    ::raise(signal);
}

void OnExit() {
    RestoreTerminal();
}

}  // namespace

void SaveTerminal() {
    Saved& s = State();
    if (!s.haveSettings && ::isatty(STDIN_FILENO))
        s.haveSettings = ::tcgetattr(STDIN_FILENO, &s.settings) == 0;
    if (!s.exitHookInstalled) s.exitHookInstalled = std::atexit(OnExit) == 0;
    // The dispositions from before FINAL CUT, which installs its own.
    if (!s.haveFormer) {
        for (int signal : kSignals) ::sigaction(signal, nullptr, &s.former[signal]);
        s.haveFormer = true;
    }
}

void GuardTerminal() {
    Saved& s = State();
    s.screenTaken = 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void ScreenReleased() {
    State().screenTaken = 0;
}

void RestoreTerminal() {
    Saved& s = State();
    if (s.screenTaken) {
        WriteAll(STDOUT_FILENO, kGiveBackScreen);
        s.screenTaken = 0;
    }
    if (s.haveSettings) ::tcsetattr(STDIN_FILENO, TCSANOW, &s.settings);
}

void SuspendTerminal(bool cursorHidden) {
    termios taken{};
    const bool haveTaken = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &taken) == 0;
    const bool wasTaken = State().screenTaken;
    RestoreTerminal();
    struct sigaction stop {
    }, former{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, &former);
    ::raise(SIGTSTP);  // returns once the process is continued
    ::sigaction(SIGTSTP, &former, nullptr);
    if (haveTaken) ::tcsetattr(STDIN_FILENO, TCSANOW, &taken);
    if (wasTaken) {
        WriteAll(STDOUT_FILENO, kTakeScreen);
        if (cursorHidden) WriteAll(STDOUT_FILENO, kHideCursor);
        State().screenTaken = 1;
    }
}

}  // namespace terminal
