// stop_signals.cpp - the one flag the stop signals set.
//
// The handler only stores the signal's number.  The library's calls go on
// through it (each returns within its bound), and the waits between them
// block the signals while they check the flag and unblock them only
// inside ppoll, so that a signal that comes just before a wait still ends
// it at once.
#include "stop_signals.h"

#include <poll.h>
#include <signal.h>

#include <csignal>

namespace dimodule {
namespace {

volatile std::sig_atomic_t g_caught = 0;

void Note(int signal) {
    if (g_caught == 0) g_caught = signal;
}

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[3];

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStops) sigaddset(&set, signal);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    g_caught = 0;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kStops[i], &action, &g_before[i]);
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kStops[i], &g_before[i], nullptr);
}

int StopSignals::Caught() const {
    return g_caught;
}

void StopSignals::WaitUntil(std::chrono::steady_clock::time_point until) const {
    const sigset_t stops = StopSet();
    sigset_t open;
    sigprocmask(SIG_BLOCK, &stops, &open);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (g_caught != 0 || now >= until) break;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
        timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        ppoll(nullptr, 0, &wait, &open);
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
}

}  // namespace dimodule
