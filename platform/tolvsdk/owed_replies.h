// owed_replies.h - what a line may still carry beyond one call.
#ifndef TOLVSDK_OWED_REPLIES_H
#define TOLVSDK_OWED_REPLIES_H

#include <sys/types.h>

#include <string>

#include <tolvsdk/module_map.h>

#include "clock.h"
#include "request.h"

namespace tolv {

// What a line may still carry beyond one call: the replies owed
// to attempts that were sent and not answered, when the line last carried
// a byte, and whether it echoes our requests.  One record per line for
// the life of the process, across close and open (OwedRepliesOf); it only
// keeps time, and reads no clock of its own.
//
// An attempt is sent, then answered or not.  While the call that sent it
// goes on, an answer to any of its attempts ends the oldest one still
// waiting.  When the call gives up, every attempt still unanswered is
// owed: a reply to it may come until the horizon (the last attempt's send
// plus timing::kReplyHorizon, or plus the lateness its replies showed and
// timing::kLatenessGuard, whichever is later), and no request may go out
// before it came or the horizon passed.
class OwedReplies {
public:
    // An attempt of `request` went out at `at`.  The first of a call
    // starts afresh: whatever an earlier call left owed is settled by then.
    void Sent(const Request& request, Clock::time_point at);
    // A reply to the oldest attempt still waiting came at `at`: while its
    // call goes on, it answers the call; after, it pays an owed reply, and
    // the replies still owed may be as late as it was.  False when no
    // attempt was waiting (a second answer to one attempt).
    bool Answered(Clock::time_point at);
    // The call that sent the attempts is over: the unanswered are owed,
    // until `horizon` after the last attempt (a search's short one, or
    // timing::kReplyHorizon).
    void GiveUp(Clock::duration horizon = timing::kReplyHorizon);
    // `now` has come: replies owed past their horizon are no longer waited for.
    void Expire(Clock::time_point now);

    // Replies are owed (after GiveUp, until they came or Expire).
    bool Owing() const { return !calling_ && waiting_ > 0; }
    int Waiting() const { return waiting_; }
    // Until when the owed replies may still come.
    Clock::time_point Horizon() const { return horizon_; }
    // The request the owed replies answer.
    const Request& OwedRequest() const { return request_; }
    // The earliest moment a request may go out, with the line silent for
    // `silence` after its last byte: past the horizon while owing.
    Clock::time_point FreeAt(Clock::duration silence) const;

    // The last byte the line carried (or the end of our last request).
    Clock::time_point lastByte{};
    // The line was seen to echo our requests (local echo).
    bool echoes = false;

private:
    Request request_;
    bool calling_ = false;        // a call's attempts are going out, not given up yet
    int waiting_ = 0;             // attempts sent and not answered
    Clock::time_point oldest_{};  // the send the next reply is measured from
    Clock::time_point lastSent_{};
    Clock::duration lateness_{};  // the latest a reply of this call came after its send
    Clock::time_point horizon_{};
};

// The record of a device's line, made on its first open and never freed.
// A line is its device number `line`, and for a pseudo-terminal also the
// devpts instance it is in (`filesystem`, 0 for other devices).  One port
// at a time uses a record, since a second open of the same line is refused
// (flock).
OwedReplies& OwedRepliesOf(dev_t filesystem, dev_t line);
// The record of the far line behind a server on the network, by the line's
// name ("socket://127.0.0.1:4001"): the serial line behind a device server
// outlives each connection to it.
OwedReplies& OwedRepliesOfServer(const std::string& line);

}  // namespace tolv

#endif  // TOLVSDK_OWED_REPLIES_H
