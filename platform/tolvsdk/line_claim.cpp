// line_claim.cpp - the scan for other processes that have the line open,
// run beside the first exchange.
//
// The checks that cost nothing (device kind, lock file, flock, TIOCGEXCL)
// are done while the port opens.  Walking /proc/*/fd takes about 3 ms with
// 200 processes, as long as a whole clear at 115200 baud, so it runs on a
// thread of its own from the moment the device is open, while the first
// request goes out and its reply comes in.  No value leaves the library
// and no clear is reported done until the scan has said that the line is
// ours (AwaitLineClaim); once it has said otherwise, every call on the
// port is refused before it touches the line (LineClaimRefusal).
//
// The scan thread runs with every signal blocked, so the program's signal
// handlers never run on it.  Closing the port waits for a scan still
// running (it ends within milliseconds).  Without a thread (the system
// refused one) the scan runs at once, before the open returns.
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "tolvsdk-private.h"

namespace tolv {

struct LineClaim {
    std::mutex lock;
    std::condition_variable decided;
    bool done = false;
    Status verdict;
    std::thread scan;

    ~LineClaim() {
        if (scan.joinable()) scan.join();
    }
};

namespace {

Status ScanForHolders(dev_t line, bool pseudoTerminal) {
    Holder holder;
    if (FindLineHolder(line, pseudoTerminal, &holder)) return Status::Busy(holder);
    return Status::Ok();
}

void Decide(LineClaim& claim, const Status& verdict) {
    {
        std::lock_guard<std::mutex> guard(claim.lock);
        claim.verdict = verdict;
        claim.done = true;
    }
    claim.decided.notify_all();
}

// Starts the scan on a thread that inherits a mask with every signal
// blocked; the caller's own mask is put back at once.
bool StartScanThread(LineClaim& claim, dev_t line, bool pseudoTerminal) {
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    bool started = true;
    try {
        claim.scan = std::thread(
            [&claim, line, pseudoTerminal] { Decide(claim, ScanForHolders(line, pseudoTerminal)); });
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return started;
}

}  // namespace

Status StartLineClaim(Port& port) {
    port.claim = std::make_shared<LineClaim>();
    if (!StartScanThread(*port.claim, port.line.rdev, port.line.pseudoTerminal))
        Decide(*port.claim, ScanForHolders(port.line.rdev, port.line.pseudoTerminal));
    return Status::Ok();
}

Status AwaitLineClaim(Port& port, Clock::time_point deadline) {
    if (port.claim == nullptr) return Status::Ok();
    LineClaim& claim = *port.claim;
    std::unique_lock<std::mutex> guard(claim.lock);
    if (!claim.decided.wait_until(guard, deadline, [&claim] { return claim.done; }))
        return Status::Fail(Reason::claim_unchecked);
    return claim.verdict;
}

Status LineClaimRefusal(Port& port) {
    if (port.claim == nullptr) return Status::Ok();
    std::lock_guard<std::mutex> guard(port.claim->lock);
    return port.claim->done ? port.claim->verdict : Status::Ok();
}

}  // namespace tolv
