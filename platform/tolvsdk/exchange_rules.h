// exchange_rules.h - one call's exchange as decisions on time-stamped bytes.
#ifndef TOLVSDK_EXCHANGE_RULES_H
#define TOLVSDK_EXCHANGE_RULES_H

#include <cstddef>
#include <cstdint>

#include <tolvsdk/module_map.h>

#include "clock.h"
#include "owed_replies.h"
#include "reasons.h"
#include "reply_matcher.h"
#include "reply_window.h"
#include "request.h"

namespace tolv {

// What an exchange shows on its way: the frames the line carried (cut by
// silence) and the attempts that failed, for the trace; the echoes it
// skipped, for checks.
class ExchangeSink {
public:
    virtual void Frame(const std::uint8_t* bytes, std::size_t length) = 0;
    virtual void AttemptFailed(const Status& status, const char* note) = 0;
    virtual void EchoSkipped(const std::uint8_t* /*copy of the request*/) {}

protected:
    ~ExchangeSink() = default;
};

// One call's exchange as decisions on time-stamped bytes.  It reads no
// clock and touches no line: each event says when it happened, and each
// answer is the next step, to wait for bytes until a time, to send the
// request, or done with the call's status.  exchange.cpp does the waiting,
// reading and writing.
class ExchangeRules {
public:
    struct Step {
        enum class Kind { Wait, Send, Done };
        Kind kind = Kind::Wait;
        Clock::time_point until{};  // Wait: for bytes until then; Send: when it was decided
        Status status;              // Done
    };

    // `line` is the line's record, kept up to date as the call goes;
    // `silence` its frame silence; `end` the time no wait may pass.
    ExchangeRules(const Request& request, OwedReplies& line, Clock::duration silence, bool echoDeclared,
                  Clock::time_point end, ExchangeSink& sink);

    // The port's window, when it is not the default; before Begin.
    void Use(const ReplyWindow& window) {
        window_ = window;
        retriesLeft_ = window.retries;
    }
    // The call starts at `now`.
    Step Begin(Clock::time_point now);
    // The request asked for by a Send step went out, its last byte at `at`.
    Step Sent(Clock::time_point at);
    // Bytes came, byte i at times[i] (in order, none before the step they
    // answer was given).  A byte later than the Wait step's time comes
    // after that wait ended; *taken is how many were used before the next
    // step is a Send (the rest come after it) or the call was done before
    // they came.
    Step Bytes(const std::uint8_t* bytes, const Clock::time_point* times, std::size_t length,
               std::size_t* taken);
    // The same for bytes that all came at `at`, as one read hands them over.
    Step Bytes(const std::uint8_t* bytes, std::size_t length, Clock::time_point at);
    // Nothing came until `now`, the Wait step's time or later.
    Step Quiet(Clock::time_point now);
    // The line failed under a wait or a send.
    Step Failed(const Status& status);
    // The call is over (after a Done step and the bytes that came with
    // it): the frame still open goes to the sink.
    void Close();

    // The answer, after a Done step that is Ok.
    const std::uint8_t* Answer() const { return answer_; }

private:
    enum class Phase { Free, Sending, Listening, Done };

    Step Byte(std::uint8_t byte, Clock::time_point at);
    void LineCarried(std::uint8_t byte, Clock::time_point at);
    void EndFrame();
    Clock::time_point QuietAt() const { return line_.lastByte + silence_; }
    Step CheckFree(Clock::time_point now);
    Step StartAttempt(Clock::time_point now);
    Step CheckListening(Clock::time_point now);
    Step Heard(ReplyMatcher::Verdict verdict, Clock::time_point now);
    void LearnEcho(ReplyMatcher::Verdict verdict);
    Step Wait(Clock::time_point until);
    Step Finish(const Status& status, Clock::time_point now);

    Request request_;
    OwedReplies& line_;
    Clock::duration silence_;
    bool echoDeclared_;
    Clock::time_point end_;
    ExchangeSink& sink_;

    Phase phase_ = Phase::Free;
    Step step_;
    Clock::time_point doneAt_{};
    ReplyMatcher owed_;
    ReplyMatcher matcher_;
    Status failure_ = Status::Fail(Reason::NoReply);
    ReplyWindow window_;
    int retriesLeft_ = timing::kRetries;
    bool sentAny_ = false;
    bool pausing_ = false;  // listening out a busy module's pause, not a window
    Clock::time_point listenUntil_{};
    // Written before they are read; left uninitialized, since an exchange
    // is made for every call.
    std::uint8_t frame_[256];  // the longest RTU frame
    std::size_t frameLength_ = 0;
    std::uint8_t answer_[map::ReadReplyLength(map::kMaxChannels)];
};

}  // namespace tolv

#endif  // TOLVSDK_EXCHANGE_RULES_H
