// line_claim.cpp - the scan for other processes that have the line open,
// run beside the first exchange.
//
// The checks that cost nothing (device kind, lock file, flock, TIOCGEXCL)
// are done while the port opens.  Walking /proc/*/fd takes about 3 ms with
// 200 processes, as long as a whole clear at 115200 baud, so it runs on a
// the library's worker threads from the moment the device has passed its
// checks, while the device is opened and set up and the first request
// goes out and its reply comes in.  No value leaves the library
// and no clear is reported done until the scan has said that the line is
// ours (AwaitLineClaim); once it has said otherwise, every call on the
// port is refused before it touches the line (LineClaimRefusal).
//
// The scan runs on the library's worker threads (workers.cpp), which have
// every signal blocked.  A port closed before its scan is done leaves the
// scan to finish on its own; it only reads /proc.  Without a worker (the
// system refused threads) the scan runs at once, before the open returns.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tolvsdk-private.h"

namespace tolv {

struct LineClaim {
    std::mutex lock;
    std::condition_variable decided;
    bool done = false;
    Status verdict;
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

}  // namespace

std::shared_ptr<LineClaim> BeginLineScan(dev_t line, bool pseudoTerminal) {
    auto claim = std::make_shared<LineClaim>();
    if (!RunOnWorker([claim, line, pseudoTerminal] { Decide(*claim, ScanForHolders(line, pseudoTerminal)); }))
        Decide(*claim, ScanForHolders(line, pseudoTerminal));
    return claim;
}

// The scan began as soon as the device had passed its checks, before the
// open (serial_device.cpp); the port takes it over.
Status StartLineClaim(Port& port) {
    port.claim = port.line.claim != nullptr ? std::move(port.line.claim)
                                            : BeginLineScan(port.line.rdev, port.line.pseudoTerminal);
    return Status::Ok();
}

Status AwaitLineClaim(Port& port, Clock::time_point deadline) {
    return AwaitScan(port.claim, deadline);
}

Status AwaitScan(const std::shared_ptr<LineClaim>& scan, Clock::time_point deadline) {
    if (scan == nullptr) return Status::Ok();
    LineClaim& claim = *scan;
    std::unique_lock<std::mutex> guard(claim.lock);
    if (!claim.decided.wait_until(guard, deadline, [&claim] { return claim.done; }))
        return Status::Fail(Reason::ClaimUnchecked);
    return claim.verdict;
}

Status LineClaimRefusal(Port& port) {
    if (port.claim == nullptr) return Status::Ok();
    std::lock_guard<std::mutex> guard(port.claim->lock);
    return port.claim->done ? port.claim->verdict : Status::Ok();
}

}  // namespace tolv
