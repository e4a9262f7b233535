// reply_matcher.h - judging bytes against a request, one at a time.
#ifndef TOLVSDK_REPLY_MATCHER_H
#define TOLVSDK_REPLY_MATCHER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tolvsdk/module_map.h>

#include "reasons.h"
#include "request.h"

namespace tolv {

// Finds a request's answer in the bytes one attempt's window brings: an
// exact copy of the request is skipped as the line's echo, a good reply
// or an exception reply of the right unit is found at whatever offset it
// starts, and everything else is kept only as the reason why nothing was.
// The bytes are judged one at a time, so the verdict does not depend on
// how they were handed over.
class ReplyMatcher {
public:
    enum class Verdict { None, Answer, Refusal };

    explicit ReplyMatcher(const Request& request);
    // A fresh window after a send: the bytes so far are dropped, and on a
    // line that echoes the first copy of the request is its echo.
    void Restart(bool echoExpected);
    // Takes the next bytes; an answer or a refusal as soon as it is
    // complete.  The bytes after it are judged from where it ended, on the
    // next call (Take(nullptr, 0) judges the ones already given).
    Verdict Take(const std::uint8_t* bytes, std::size_t length);
    // The answer's bytes (after Verdict::Answer) and the refusal's
    // exception code (after Verdict::Refusal).
    const std::uint8_t* Answer() const { return window_.data() + answerAt_; }
    int ExceptionCode() const { return exceptionCode_; }
    // The window started with a copy of the request.
    bool SawLeadingEcho() const { return leadingEcho_; }
    // The copy of the request that the last Take skipped as the echo, or
    // null when it skipped none.
    const std::uint8_t* SkippedEcho() const { return echoTaken_ ? echo_ : nullptr; }
    // Why the windows so far brought no answer: no reply, incomplete
    // reply, bad CRC, wrong unit ...
    Reason Failure() const;

private:
    enum class Judgement { No, More, Answer, Refusal, Echo };
    // An offset that waits for more bytes, and the count of judged bytes
    // at which it is judged again.
    struct Open {
        std::size_t start;
        std::size_t wake;
    };
    static Judgement More(std::size_t need, std::size_t* out);
    Verdict JudgeWindow();
    Judgement JudgeAt(std::size_t start, Reason* why, std::size_t* need) const;
    Judgement JudgeFrameAt(std::size_t start, Reason* why, std::size_t* need) const;
    void Note(Reason why);

    Request request_;
    std::vector<std::uint8_t> window_;
    std::vector<Open> open_;  // offsets that wait for more bytes, in order
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
    std::size_t nextWake_ = kNever;  // the earliest wake in open_
    std::size_t judged_ = 0;         // the bytes judged so far
    std::size_t from_ = 0;           // offsets before it are judged for good
    std::size_t answerAt_ = 0;
    int exceptionCode_ = 0;
    bool echoDue_ = false;
    bool leadingEcho_ = false;
    bool echoTaken_ = false;
    std::uint8_t echo_[map::kRequestLength] = {};
    Reason seen_ = Reason::NoReply;
};

}  // namespace tolv

#endif  // TOLVSDK_REPLY_MATCHER_H
