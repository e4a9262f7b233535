// reply_matcher.cpp - what the bytes of a response window mean for the
// request in flight.
//
// A frame is judged whole: the unit, the function, the length that the
// function and (for function 02) the byte count give, and the CRC.  Only a
// frame of the right unit, function, length and CRC is the answer (for the
// clear, function 05, it must also repeat the request byte for byte); only
// an exception frame of the right unit with a good CRC is a refusal.
//
// The answer is looked for at every offset of the window, so a reply with
// noise, another unit's frame or a bad frame in front of it (glued to it
// or after a gap) is still found, and so is a reply that a pause cut in
// two (a USB adapter's packet timer).  The bytes are judged one at a time,
// however they were handed over, so the verdict is the first frame that is
// complete, and the same for any split of the same bytes.  A good answer is at most
// map::ReadReplyLength(32) bytes long, and a frame at most 256: every
// offset further back than that is judged for good, and the search does
// not grow with a flood.
//
// Local echo: an adapter that echoes what it sends puts a copy of the
// request in front of the reply.  For a read a copy is never an answer
// (its third byte is an address, not the byte count) and is skipped
// wherever it appears.  For the clear the module's good reply is itself a
// copy of the request, so the two cannot be told apart by their bytes: on
// a line known to echo, the first copy after each send is its echo and
// only a later one is the answer; on any other line the first copy is the
// answer.
#include <algorithm>
#include <cstring>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

#include "reply_matcher.h"

#include "reasons.h"
#include "request.h"

namespace tolv {
namespace {

constexpr std::size_t kLongestAnswer = map::ReadReplyLength(map::kMaxChannels);
// The window keeps this much behind its judged offsets, then drops them.
constexpr std::size_t kKeptBytes = 1024;

// How telling a reason is about our module: the most telling one seen is
// the failure's.
int Rank(Reason reason) {
    switch (reason) {
        case Reason::WrongUnit:
            return 1;
        case Reason::IncompleteReply:
            return 2;
        case Reason::BadLength:
            return 3;
        case Reason::BadCrc:
            return 4;
        case Reason::EchoMismatch:
            return 5;
        default:
            return 0;
    }
}

bool CrcGood(const std::uint8_t* bytes, std::size_t length) {
    return rtu::CrcMatches(bytes, length);
}

}  // namespace

ReplyMatcher::Judgement ReplyMatcher::More(std::size_t need, std::size_t* out) {
    *out = need;
    return Judgement::More;
}

// Room for a reply behind some noise, and for the offsets it keeps open,
// without growing on the way.
ReplyMatcher::ReplyMatcher(const Request& request) : request_(request) {
    window_.reserve(64);
    open_.reserve(16);
}

void ReplyMatcher::Restart(bool echoExpected) {
    Note(Failure());
    window_.clear();
    open_.clear();
    nextWake_ = kNever;
    judged_ = 0;
    from_ = 0;
    answerAt_ = 0;
    exceptionCode_ = 0;
    echoDue_ = echoExpected;
    leadingEcho_ = false;
}

void ReplyMatcher::Note(Reason why) {
    if (Rank(why) > Rank(seen_)) seen_ = why;
}

Reason ReplyMatcher::Failure() const {
    Reason failure = seen_;
    const std::uint8_t function = request_.bytes[1];
    for (std::size_t start = from_; start + 1 < judged_; ++start) {
        const std::uint8_t* b = window_.data() + start;
        if (b[0] == request_.bytes[0] && (b[1] == function || b[1] == (function | map::kExceptionBit)) &&
            Rank(Reason::IncompleteReply) > Rank(failure))
            failure = Reason::IncompleteReply;
    }
    return failure;
}

// The bytes from `start` on as a frame for this request, echo aside.  For
// More, *need is how many bytes from `start` on can change the judgement.
ReplyMatcher::Judgement ReplyMatcher::JudgeFrameAt(std::size_t start, Reason* why, std::size_t* need) const {
    const std::uint8_t* b = window_.data() + start;
    const std::size_t n = judged_ - start;
    const std::uint8_t unit = request_.bytes[0];
    const std::uint8_t function = request_.bytes[1];
    const bool clear = function == map::kWriteSingleCoil;
    if (n < 2) return More(2, need);
    const bool refusal = b[1] == (function | map::kExceptionBit);
    if (b[1] != function && !refusal) return Judgement::No;
    if (!refusal && !clear && n < 3) return More(3, need);
    const std::size_t length = refusal ? map::kExceptionLength
                               : clear ? map::kWriteEchoLength
                                       : 3 + std::size_t{b[2]} + 2;
    if (n < length) return More(length, need);
    if (!CrcGood(b, length)) {
        if (b[0] == unit) *why = Reason::BadCrc;
        return Judgement::No;
    }
    // A frame of another unit, told from noise by its CRC.
    if (b[0] != unit) {
        *why = Reason::WrongUnit;
        return Judgement::No;
    }
    if (refusal) return Judgement::Refusal;
    if (length != static_cast<std::size_t>(request_.replyLength)) {
        *why = Reason::BadLength;
        return Judgement::No;
    }
    if (clear && std::memcmp(b, request_.bytes, map::kRequestLength) != 0) {
        *why = Reason::EchoMismatch;
        return Judgement::No;
    }
    return Judgement::Answer;
}

// A copy of the request not yet whole is judged again with each byte.
ReplyMatcher::Judgement ReplyMatcher::JudgeAt(std::size_t start, Reason* why, std::size_t* need) const {
    const std::uint8_t* b = window_.data() + start;
    const std::size_t n = judged_ - start;
    const std::size_t copied = std::min<std::size_t>(n, map::kRequestLength);
    const bool copy = b[0] == request_.bytes[0] && std::memcmp(b, request_.bytes, copied) == 0;
    const bool whole = copied == map::kRequestLength;
    const bool clear = request_.bytes[1] == map::kWriteSingleCoil;
    if (b[0] != request_.bytes[0] && n >= 2 && b[1] != request_.bytes[1] &&
        b[1] != (request_.bytes[1] | map::kExceptionBit))
        return Judgement::No;
    if (clear && echoDue_ && copy) return whole ? Judgement::Echo : More(n + 1, need);
    *why = Reason::Ok;
    Judgement judgement = JudgeFrameAt(start, why, need);
    // A read's echo is never its answer; once whole it is skipped.
    if (!clear && copy && judgement != Judgement::Answer && judgement != Judgement::Refusal) {
        *why = Reason::Ok;
        return whole ? Judgement::Echo : More(n + 1, need);
    }
    return judgement;
}

ReplyMatcher::Verdict ReplyMatcher::Take(const std::uint8_t* bytes, std::size_t length) {
    if (length == 1)
        window_.push_back(*bytes);
    else
        window_.insert(window_.end(), bytes, bytes + length);
    echoTaken_ = false;
    while (judged_ < window_.size()) {
        ++judged_;
        Verdict verdict = JudgeWindow();
        if (verdict != Verdict::None) return verdict;
    }
    if (from_ > kKeptBytes + kLongestAnswer) {
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(from_));
        for (Open& open : open_) {
            open.start -= from_;
            open.wake -= from_;
        }
        if (nextWake_ != kNever) nextWake_ -= from_;
        judged_ -= from_;
        from_ = 0;
    }
    return Verdict::None;
}

// Judges the offsets still open, and the one the latest byte starts,
// against the first judged_ bytes, as the window was the moment that byte
// came.  An offset judged No stays so (later bytes do not change the ones
// it was judged on) and is not judged again; only the ones that wait for
// more bytes stay open.
ReplyMatcher::Verdict ReplyMatcher::JudgeWindow() {
    // A frame starts with a unit and a function code: the newest offset is
    // judged first with the byte after it.
    if (judged_ - 1 >= from_) {
        open_.push_back({judged_ - 1, judged_ + 1});
        nextWake_ = std::min(nextWake_, judged_ + 1);
    }
    // Until the earliest wake has come, nothing can change.
    if (judged_ < nextWake_) return Verdict::None;
    std::size_t kept = 0;
    nextWake_ = kNever;
    for (std::size_t i = kept; i < open_.size(); ++i) {
        const std::size_t start = open_[i].start;
        if (start < from_) continue;  // inside an echo
        if (judged_ < open_[i].wake) {
            nextWake_ = std::min(nextWake_, open_[i].wake);
            open_[kept++] = open_[i];
            continue;
        }
        Reason why = Reason::Ok;
        std::size_t need = 0;
        Judgement judgement = JudgeAt(start, &why, &need);
        Note(why);
        switch (judgement) {
            case Judgement::More:
                open_[kept++] = {start, start + need};
                nextWake_ = std::min(nextWake_, start + need);
                continue;
            case Judgement::No:
                continue;
            case Judgement::Echo:
                if (start == 0) leadingEcho_ = true;
                std::memcpy(echo_, window_.data() + start, sizeof echo_);
                echoTaken_ = true;
                echoDue_ = false;
                // What waited before the echo is passed over with it.
                kept = 0;
                nextWake_ = kNever;
                from_ = start + map::kRequestLength;
                continue;
            case Judgement::Answer:
            case Judgement::Refusal:
                answerAt_ = start;
                exceptionCode_ = judgement == Judgement::Refusal ? window_[start + 2] : 0;
                from_ = start + (judgement == Judgement::Refusal
                                     ? map::kExceptionLength
                                     : static_cast<std::size_t>(request_.replyLength));
                open_.clear();
                nextWake_ = kNever;
                return judgement == Judgement::Answer ? Verdict::Answer : Verdict::Refusal;
        }
    }
    open_.resize(kept);
    from_ = open_.empty() ? std::max(from_, judged_) : open_.front().start;
    return Verdict::None;
}

}  // namespace tolv
