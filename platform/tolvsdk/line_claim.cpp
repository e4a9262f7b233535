// line_claim.cpp - the checks that the line is ours which run beside the
// first exchange: our UUCP lock file is written, and /proc is scanned for
// other processes that have the line open.
//
// The checks that cost nothing (device kind, a look for a lock file,
// flock, TIOCGEXCL) are done while the port opens.  Writing the lock file
// is a directory operation of tens of microseconds, and walking /proc/*/fd
// takes about 3 ms with 200 processes, as long as a whole clear at 115200
// baud.  So both run on the library's worker threads (workers.cpp), begun
// the moment the first request has gone out, while its reply is on the
// way; waking a worker then costs the operator nothing, since the calling
// thread only waits.  No value leaves the library and no clear is
// reported done until the claim has said that the line is ours
// (AwaitLineClaim); once it has said otherwise, every call on the port is
// refused before it touches the line (LineClaimRefusal).
//
// The workers have every signal blocked.  A port closed while its claim
// runs leaves the rest to the worker, which then removes the lock file it
// wrote itself.  Without a worker (the system refused threads) the claim
// runs at once, in the calling thread.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tolvsdk-private.h"

namespace tolv {

struct LineClaim {
    dev_t line = 0;
    bool pseudoTerminal = false;
    std::mutex lock;
    std::condition_variable decided;
    bool begun = false;
    bool done = false;
    bool ended = false;  // the port is closed: the last one out releases `uucp`
    Status verdict;
    UucpLock uucp;  // written by the claim's worker until `done`
};

namespace {

Status ScanForHolders(dev_t line, bool pseudoTerminal) {
    Holder holder;
    if (FindLineHolder(line, pseudoTerminal, &holder)) return Status::Busy(holder);
    return Status::Ok();
}

void Decide(LineClaim& claim) {
    Status verdict = CreateUucpLock(claim.uucp);
    if (verdict.ok()) verdict = ScanForHolders(claim.line, claim.pseudoTerminal);
    bool ended;
    {
        std::lock_guard<std::mutex> guard(claim.lock);
        claim.verdict = verdict;
        claim.done = true;
        ended = claim.ended;
    }
    claim.decided.notify_all();
    if (ended) ReleaseUucpLock(claim.uucp);
}

void Begin(const std::shared_ptr<LineClaim>& claim) {
    {
        std::lock_guard<std::mutex> guard(claim->lock);
        if (claim->begun) return;
        claim->begun = true;
    }
    if (!RunOnWorker([claim] { Decide(*claim); })) Decide(*claim);
}

}  // namespace

std::shared_ptr<LineClaim> MakeLineClaim(dev_t line, bool pseudoTerminal, const UucpLock& uucp) {
    auto claim = std::make_shared<LineClaim>();
    claim->line = line;
    claim->pseudoTerminal = pseudoTerminal;
    claim->uucp = uucp;
    return claim;
}

void BeginLineClaim(Port& port) {
    if (port.line.claim != nullptr) Begin(port.line.claim);
}

Status AwaitLineClaim(Port& port, Clock::time_point deadline) {
    if (port.line.claim == nullptr) return Status::Ok();
    Begin(port.line.claim);
    return SettleLineClaim(port, deadline);
}

Status SettleLineClaim(Port& port, Clock::time_point deadline) {
    if (port.line.claim == nullptr) return Status::Ok();
    LineClaim& claim = *port.line.claim;
    std::unique_lock<std::mutex> guard(claim.lock);
    if (!claim.begun) return Status::Ok();
    if (!claim.decided.wait_until(guard, deadline, [&claim] { return claim.done; }))
        return Status::Fail(Reason::ClaimUnchecked);
    return claim.verdict;
}

Status LineClaimRefusal(Port& port) {
    if (port.line.claim == nullptr) return Status::Ok();
    std::lock_guard<std::mutex> guard(port.line.claim->lock);
    return port.line.claim->done ? port.line.claim->verdict : Status::Ok();
}

void EndLineClaim(std::shared_ptr<LineClaim>& scan) {
    if (scan == nullptr) return;
    LineClaim& claim = *scan;
    bool release;
    {
        std::lock_guard<std::mutex> guard(claim.lock);
        claim.ended = true;
        release = !claim.begun || claim.done;
    }
    if (release) ReleaseUucpLock(claim.uucp);
    scan.reset();
}

}  // namespace tolv
