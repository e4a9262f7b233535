// stop_signals.h - Ctrl-C, SIGTERM and a hang-up end a command cleanly.
#ifndef DIMODULE_STOP_SIGNALS_H
#define DIMODULE_STOP_SIGNALS_H

#include <chrono>

namespace dimodule {

// While it lives, SIGINT, SIGTERM and SIGHUP only note that they came:
// the command sees it between two library calls, closes its port, says
// what it has to say and ends with 128 + the signal.  The handlers before
// it are put back by its destructor.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that came, or 0.
    int Caught() const;
    // Waits until `until`, or less when a signal comes.
    void WaitUntil(std::chrono::steady_clock::time_point until) const;
};

}  // namespace dimodule

#endif  // DIMODULE_STOP_SIGNALS_H
