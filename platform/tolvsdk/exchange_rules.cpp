// exchange_rules.cpp - one request and its answer: the state machine that
// decides what the line's bytes mean for the request in flight.
//
// It is driven by events that carry their own time (bytes with their
// arrival, a wait that ended, a request that went out) and answers each
// with the next step; it reads no clock and touches no line, so the same
// bytes at the same times give the same verdict however they are handed
// over (exchange.cpp does the I/O).  Each byte is taken on its own: a byte
// later than the wait in progress comes after that wait ended.
//
// A call runs against one end, kReturnMargin before the deadline set when
// the library call started; no wait goes past it, so the call returns
// within tolv::timing::kSilentModuleBound whatever the module does.
//
//   1. The line is free   when the replies it owes to requests that were
//                         given up on (owed_replies.cpp) have come or their
//                         horizon has passed, and it has then been silent
//                         for one frame silence.  Whatever comes meanwhile
//                         (a late reply, junk after the last answer) is
//                         traced and dropped.
//   2. Send               the request.
//   3. Listen             for the response window, and on until the line
//                         is silent: frames of other units, bad frames,
//                         noise and the line's echo of the request are
//                         passed over (reply_matcher.cpp).  An answer is
//                         taken the moment it is complete, with no wait
//                         after it; an answer to an earlier attempt of the
//                         same request, late, is as good as the latest's.
//   4. Refused            exception 6 (busy) or 5 (acknowledge): asked
//                         again after kBusyPause while a whole window
//                         fits; any other exception fails at once.
//   5. Nothing            after the window, with the line silent: retried
//                         once while a whole window fits; otherwise the
//                         call fails for the most telling thing it saw.
//   6. At the end         every attempt still unanswered is owed by the
//                         line: no request goes out on it until its reply
//                         came or its horizon passed, in this call's port
//                         or in one opened later on the same line.
//
// The bytes are also cut into frames by silence (a byte one frame silence
// or more after the one before starts a new frame), for the trace.
#include <algorithm>
#include <cstring>

#include <tolvsdk/module_map.h>

#include "exchange_rules.h"

#include "clock.h"
#include "owed_replies.h"
#include "reasons.h"
#include "reply_matcher.h"
#include "request.h"

namespace tolv {
namespace {

using Verdict = ReplyMatcher::Verdict;
using Kind = ExchangeRules::Step::Kind;

bool AskAgain(int exceptionCode) {
    return exceptionCode == map::kServerBusy || exceptionCode == map::kAcknowledge;
}

}  // namespace

ExchangeRules::ExchangeRules(const Request& request, OwedReplies& line, Clock::duration silence,
                             bool echoDeclared, Clock::time_point end, ExchangeSink& sink)
    : request_(request),
      line_(line),
      silence_(silence),
      echoDeclared_(echoDeclared),
      end_(end),
      sink_(sink),
      owed_(line.OwedRequest()),
      matcher_(request) {
    owed_.Restart(false);
}

ExchangeRules::Step ExchangeRules::Begin(Clock::time_point now) {
    return step_ = CheckFree(now);
}

ExchangeRules::Step ExchangeRules::Sent(Clock::time_point at) {
    if (phase_ != Phase::Sending) return step_;
    sentAny_ = true;
    line_.Sent(request_, at);
    EndFrame();
    if (at > line_.lastByte) line_.lastByte = at;  // the earliest a reply can start
    matcher_.Restart(line_.echoes || echoDeclared_);
    listenUntil_ = at + window_.window;
    phase_ = Phase::Listening;
    return step_ = CheckListening(at);
}

ExchangeRules::Step ExchangeRules::Bytes(const std::uint8_t* bytes, const Clock::time_point* times,
                                         std::size_t length, std::size_t* taken) {
    std::size_t i = 0;
    for (; i < length; ++i) {
        while (step_.kind == Kind::Wait && times[i] > step_.until) step_ = Quiet(step_.until);
        if (step_.kind == Kind::Send) break;
        if (step_.kind == Kind::Done) {
            // Bytes the last read brought with the answer are the line's
            // too; any that came after the call are the next one's.
            if (times[i] > doneAt_) break;
            LineCarried(bytes[i], times[i]);
            continue;
        }
        step_ = Byte(bytes[i], times[i]);
    }
    *taken = i;
    return step_;
}

ExchangeRules::Step ExchangeRules::Bytes(const std::uint8_t* bytes, std::size_t length,
                                         Clock::time_point at) {
    for (std::size_t i = 0; i < length; ++i) {
        std::size_t taken = 0;
        Bytes(bytes + i, &at, 1, &taken);
        if (taken == 0) break;
    }
    return step_;
}

ExchangeRules::Step ExchangeRules::Quiet(Clock::time_point now) {
    if (now >= QuietAt()) EndFrame();
    switch (phase_) {
        case Phase::Free:
            return step_ = CheckFree(now);
        case Phase::Listening:
            return step_ = CheckListening(now);
        case Phase::Sending:
        case Phase::Done:
            break;
    }
    return step_;
}

ExchangeRules::Step ExchangeRules::Failed(const Status& status) {
    switch (phase_) {
        case Phase::Free:
            // Nothing of this call went out: what the line owes is as it was.
            phase_ = Phase::Done;
            doneAt_ = step_.until;
            return step_ = Step{Kind::Done, step_.until, status};
        case Phase::Sending:
        case Phase::Listening:
            return step_ = Finish(status, step_.until);
        case Phase::Done:
            break;
    }
    return step_;
}

void ExchangeRules::Close() {
    EndFrame();
}

void ExchangeRules::LineCarried(std::uint8_t byte, Clock::time_point at) {
    if (at >= QuietAt()) EndFrame();
    if (frameLength_ == sizeof frame_) EndFrame();
    frame_[frameLength_++] = byte;
    line_.lastByte = at;
}

void ExchangeRules::EndFrame() {
    if (frameLength_ == 0) return;
    sink_.Frame(frame_, frameLength_);
    frameLength_ = 0;
}

ExchangeRules::Step ExchangeRules::Byte(std::uint8_t byte, Clock::time_point at) {
    LineCarried(byte, at);
    if (phase_ == Phase::Free) {
        // A reply the line owed: traced and dropped; the replies still
        // owed may be as late as it.
        if (line_.Owing()) {
            for (Verdict v = owed_.Take(&byte, 1); v != Verdict::None && line_.Owing();
                 v = owed_.Take(nullptr, 0))
                line_.Answered(at);
        }
        return CheckFree(at);
    }
    Verdict verdict = matcher_.Take(&byte, 1);
    if (const std::uint8_t* echo = matcher_.SkippedEcho()) sink_.EchoSkipped(echo);
    if (verdict != Verdict::None) return Heard(verdict, at);
    return CheckListening(at);
}

// Step 1: the line is free once it owes nothing and has been silent.
ExchangeRules::Step ExchangeRules::CheckFree(Clock::time_point now) {
    line_.Expire(now);
    if (!line_.Owing() && now >= QuietAt()) return StartAttempt(now);
    if (now >= end_) {
        phase_ = Phase::Done;
        doneAt_ = now;
        return Step{Kind::Done, now,
                    Status::Fail(line_.Owing() ? Reason::ReplyOwed : Reason::LineQuietTimeout)};
    }
    return Wait(std::min(end_, line_.Owing() ? line_.Horizon() : QuietAt()));
}

// Step 2: a request goes out only while a whole window still fits.
ExchangeRules::Step ExchangeRules::StartAttempt(Clock::time_point now) {
    if (now + window_.window > end_) {
        // None fits: with nothing sent yet, the wait for a reply the line
        // owed took the time.
        if (!sentAny_) failure_ = Status::Fail(Reason::ReplyOwed);
        return Finish(failure_, now);
    }
    EndFrame();
    phase_ = Phase::Sending;
    return Step{Kind::Send, now, {}};
}

// Step 3: listens until the window's end and on until the line is silent.
ExchangeRules::Step ExchangeRules::CheckListening(Clock::time_point now) {
    if ((now >= listenUntil_ && now >= QuietAt()) || now >= end_) return Heard(Verdict::None, now);
    return Wait(std::min(end_, std::max(listenUntil_, QuietAt())));
}

// Steps 3 to 5: what a window brought.
ExchangeRules::Step ExchangeRules::Heard(Verdict verdict, Clock::time_point now) {
    LearnEcho(verdict);
    if (verdict == Verdict::Answer) {
        line_.Answered(now);
        std::memcpy(answer_, matcher_.Answer(), static_cast<std::size_t>(request_.replyLength));
        return Finish(Status::Ok(), now);
    }
    if (verdict == Verdict::Refusal) {
        line_.Answered(now);
        failure_ = Status::Exception(matcher_.ExceptionCode());
        if (!AskAgain(failure_.exception)) return Finish(failure_, now);
        sink_.AttemptFailed(failure_, "asking again");
        // An answer to an earlier attempt may still come in the pause.
        listenUntil_ = now + timing::kBusyPause;
        pausing_ = true;
        return CheckListening(now);
    }
    if (pausing_) {
        pausing_ = false;
        return StartAttempt(now);
    }
    if (now < QuietAt()) return Finish(Status::Fail(Reason::LineQuietTimeout), now);
    failure_ = Status::Fail(matcher_.Failure());
    if (retriesLeft_-- == 0) return Finish(failure_, now);
    sink_.AttemptFailed(failure_, "retrying");
    return StartAttempt(now);
}

// A read whose window starts with a copy of its request shows the line
// echoing, answered or not; from then on a clear needs its reply after the
// echo.  A read answered without one shows that it no longer does.
void ExchangeRules::LearnEcho(Verdict verdict) {
    if (request_.bytes[1] == map::kWriteSingleCoil) return;
    if (matcher_.SawLeadingEcho())
        line_.echoes = true;
    else if (verdict == Verdict::Answer)
        line_.echoes = false;
}

ExchangeRules::Step ExchangeRules::Wait(Clock::time_point until) {
    return Step{Kind::Wait, until, {}};
}

// Step 6: what is unanswered is owed from now on.
ExchangeRules::Step ExchangeRules::Finish(const Status& status, Clock::time_point now) {
    line_.GiveUp(window_.horizon);
    phase_ = Phase::Done;
    doneAt_ = now;
    return Step{Kind::Done, now, status};
}

}  // namespace tolv
