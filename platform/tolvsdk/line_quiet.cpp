// line_quiet.cpp - the one record per device of what its line may still
// carry: when its last byte was, the replies it still owes to requests
// that were given up on, and whether it echoes our requests.
//
// A function-02 reply does not say which address it answers, so a late
// reply to one request would look just like the answer to the next.  The
// record keeps the line owing such replies after the call that gave up on
// them, and no request is sent on the line until they came or their
// horizon passed.  It lives as long as the process, not the handle: a call
// on a port opened again on the same device, straight after a close, waits
// for them too.  Calls on the same device take turns on it (LineLease).
//
// Worst case it covers: a module answering up to tolv::timing::kReplyHorizon
// after a request, and any later that an owed reply that did come showed
// it to be, plus tolv::timing::kLatenessGuard.  Only a module whose
// replies come later than that, and later than all it showed before, can
// still have a reply taken for a later request of the same shape; no
// master can tell, since the frames carry nothing else to tell them apart.
#include <map>
#include <mutex>

#include "tolvsdk-private.h"

namespace tolv {

struct LineRecord {
    Turn turn;
    LineState state;
};

namespace {

std::mutex& RecordsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Never freed: a record outlives its ports, so that the next open of the
// device finds what the line still owes.  One small record per device the
// process ever opened.
std::map<dev_t, std::shared_ptr<LineRecord>>& Records() {
    static auto* records = new std::map<dev_t, std::shared_ptr<LineRecord>>;
    return *records;
}

}  // namespace

std::shared_ptr<LineRecord> LineRecordFor(dev_t rdev) {
    std::lock_guard<std::mutex> lock(RecordsMutex());
    std::shared_ptr<LineRecord>& record = Records()[rdev];
    if (record == nullptr) record = std::make_shared<LineRecord>();
    return record;
}

LineLease::~LineLease() {
    if (record_ != nullptr) record_->turn.Give();
}

bool LineLease::Take(const std::shared_ptr<LineRecord>& record, Clock::time_point deadline) {
    if (!record->turn.TakeUntil(deadline)) return false;
    record_ = record;
    return true;
}

LineState& LineLease::State() {
    return record_->state;
}

}  // namespace tolv
