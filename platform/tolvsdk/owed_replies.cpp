// owed_replies.cpp - the one record per line of what it may still carry:
// the replies it owes to attempts that were given up on, when it last
// carried a byte, and whether it echoes our requests.
//
// A function-02 reply does not say which address it answers, so a late
// reply to one request would look just like the answer to the next.  The
// record keeps the line owing such replies after the call that gave up on
// them, and the exchange sends no request on the line until they came or
// their horizon passed.  It lives as long as the process, not the handle:
// a call on a port opened again on the same line, straight after a close,
// waits for them too.
//
// Worst case it covers: a module answering up to tolv::timing::kReplyHorizon
// after a request, and any later that an owed reply that did come showed
// it to be, plus tolv::timing::kLatenessGuard.  Only a module whose
// replies come later than that, and later than all it showed before, can
// still have a reply taken for a later request of the same shape; no
// master can tell, since the frames carry nothing else to tell them apart.
#include <algorithm>
#include <map>
#include <string>
#include <mutex>
#include <utility>

#include <tolvsdk/module_map.h>

#include "owed_replies.h"

#include "clock.h"
#include "request.h"

namespace tolv {

void OwedReplies::Sent(const Request& request, Clock::time_point at) {
    if (!calling_) {
        calling_ = true;
        request_ = request;
        waiting_ = 0;
        lateness_ = Clock::duration::zero();
    }
    if (waiting_ == 0) oldest_ = at;
    ++waiting_;
    lastSent_ = at;
}

// As far as the line can tell, a reply ends the oldest attempt still
// waiting; the next is measured from the latest send, so a module's
// lateness is never overstated.
bool OwedReplies::Answered(Clock::time_point at) {
    if (waiting_ == 0) return false;
    lateness_ = std::max(lateness_, at - oldest_);
    oldest_ = lastSent_;
    --waiting_;
    if (!calling_) horizon_ = std::max(horizon_, lastSent_ + lateness_ + timing::kLatenessGuard);
    return true;
}

void OwedReplies::GiveUp(Clock::duration horizon) {
    if (!calling_) return;  // nothing was sent
    calling_ = false;
    const Clock::duration shown =
        lateness_ > Clock::duration::zero() ? lateness_ + timing::kLatenessGuard : Clock::duration::zero();
    horizon_ = lastSent_ + std::max<Clock::duration>(horizon, shown);
}

void OwedReplies::Expire(Clock::time_point now) {
    if (Owing() && now >= horizon_) waiting_ = 0;
}

Clock::time_point OwedReplies::FreeAt(Clock::duration silence) const {
    const Clock::time_point quiet = lastByte + silence;
    return Owing() ? std::max(horizon_, quiet) : quiet;
}

OwedReplies& OwedRepliesOf(dev_t filesystem, dev_t line) {
    // Never freed: a record outlives its ports, so that the next open of
    // the line finds what it still owes.  One small record per line the
    // process ever opened.
    static auto* mutex = new std::mutex;
    static auto* records = new std::map<std::pair<dev_t, dev_t>, OwedReplies>;
    std::lock_guard<std::mutex> lock(*mutex);
    return (*records)[{filesystem, line}];
}

OwedReplies& OwedRepliesOfServer(const std::string& line) {
    static auto* mutex = new std::mutex;
    static auto* records = new std::map<std::string, OwedReplies>;
    std::lock_guard<std::mutex> lock(*mutex);
    return (*records)[line];
}

}  // namespace tolv
