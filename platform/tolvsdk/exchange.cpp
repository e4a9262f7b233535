// exchange.cpp - one request and its answer: the state machine that
// decides what the line's bytes mean for the request in flight.
//
// A call runs against one deadline, set when the library call started;
// every wait ends kReturnMargin before it, so the call returns within
// tolv::timing::kSilentModuleBound whatever the module does.
//
//   1. The line is free   when the replies it owes to requests that were
//                         given up on (line_quiet.cpp) have come or their
//                         horizon has passed, and it has then been silent
//                         for one frame silence.  Whatever comes meanwhile
//                         (a late reply, junk after the last answer) is
//                         read, traced and dropped.
//   2. Send               the request, through libmodbus.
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
//                         or in one opened later on the same device.
//
// libmodbus sends the request (modbus_send_raw_request).  It does not
// receive it: libmodbus reads a reply by its expected length within one
// timeout, so it cannot stamp bytes with their arrival, tell frames apart
// by silence, skip an echo or find a reply behind noise, and it drops
// frames of other units without a trace.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <tolvsdk/rtu_crc.h>
#include <tolvsdk/time_spec.h>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

using Verdict = ReplyMatcher::Verdict;

Request MakeRequest(const char* operation, int unit, std::uint8_t function, std::uint16_t first,
                    std::uint16_t second, int replyLength) {
    Request request;
    request.operation = operation;
    const std::uint8_t pdu[] = {
        static_cast<std::uint8_t>(unit),        function,
        static_cast<std::uint8_t>(first >> 8),  static_cast<std::uint8_t>(first & 0xFF),
        static_cast<std::uint8_t>(second >> 8), static_cast<std::uint8_t>(second & 0xFF)};
    std::memcpy(request.bytes, pdu, sizeof pdu);
    rtu::AppendCrc(request.bytes, sizeof pdu);
    request.replyLength = replyLength;
    return request;
}

// One call's view of the line.
struct Call {
    Port& port;
    const Request& request;
    LineState& line;
    LineReader& reader;
    Clock::time_point end;  // no wait goes past it
};

bool AskAgain(int exceptionCode) {
    return exceptionCode == map::kServerBusy || exceptionCode == map::kAcknowledge;
}

// Waits until the line takes more bytes, until `end`.
Status AwaitRoomToWrite(const Port& port, Clock::time_point end) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= end) return Status::Fail(Reason::LineError);
        pollfd watch{port.line.fd, POLLOUT, 0};
        timespec wait = ToTimespec(end - now);
        int ready = ppoll(&watch, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Status::FromErrno(Reason::LineError, errno);
        if (ready > 0 && (watch.revents & POLLOUT) != 0) return Status::Ok();
        if (ready > 0) return Status::FromErrno(Reason::LineError, EIO);
    }
}

// libmodbus adds the CRC and writes the frame.  The line stays
// non-blocking: a driver that stops taking bytes (an adapter that no
// longer drains, a pseudo-terminal nobody reads) makes the request wait
// for room only until the call's end.  A write that took nothing (no room,
// or a signal) is made again here; one that took part of the frame fails
// the call, since libmodbus reports it without its count (EMBBADDATA).
Status Send(Port& port, const Request& request, Clock::time_point end) {
    TraceFrame(port.device, "tx", request.bytes, sizeof request.bytes);
    int sent = modbus_send_raw_request(port.modbus, request.bytes, map::kRequestLength - 2);
    std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    if (sent < 0 && errno != EINTR && errno != EAGAIN) return Status::FromErrno(Reason::LineError, errno);
    while (done < sizeof request.bytes) {
        ssize_t more = write(port.line.fd, request.bytes + done, sizeof request.bytes - done);
        if (more < 0 && errno == EINTR) continue;
        if (more < 0 && errno == EAGAIN) {
            Status room = AwaitRoomToWrite(port, end);
            if (!room.ok()) return room;
            continue;
        }
        if (more <= 0) return Status::FromErrno(Reason::LineError, more < 0 ? errno : EIO);
        done += static_cast<std::size_t>(more);
    }
    return Status::Ok();
}

// An owed reply came: the ones still owed may be as late as it was.
void PayOwed(OwedReplies& owed, Clock::time_point at) {
    const Clock::duration lateness = at - owed.firstSent;
    owed.until = std::max(owed.until, owed.lastSent + lateness + timing::kLatenessGuard);
    owed.firstSent = owed.lastSent;
    --owed.count;
}

// Step 1: waits until the line is free, reading (and so tracing) all it
// carries meanwhile.  Polls at least once, so that bytes already waiting
// are read and counted before a request goes out.
Status AwaitFreeLine(Call& c) {
    OwedReplies& owed = c.line.owed;
    ReplyMatcher owedReplies(owed.request);
    owedReplies.Restart(false);
    for (;;) {
        Clock::time_point until = std::min(c.end, owed.count > 0 ? owed.until : c.reader.QuietAt());
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        Status status = c.reader.Read(until, &bytes, &length);
        if (!status.ok()) return status;
        if (length > 0 && owed.count > 0) {
            for (Verdict v = owedReplies.Take(bytes, length); v != Verdict::None && owed.count > 0;
                 v = owedReplies.Take(nullptr, 0))
                PayOwed(owed, c.reader.LastByte());
        }
        const Clock::time_point now = Clock::now();
        if (owed.count > 0 && now >= owed.until) owed.count = 0;
        if (owed.count == 0 && now >= c.reader.QuietAt()) return Status::Ok();
        if (now >= c.end) return Status::Fail(owed.count > 0 ? Reason::ReplyOwed : Reason::LineQuietTimeout);
    }
}

// Step 3: listens until `windowEnd` and on until the line is silent, or
// until an answer or a refusal is complete.
Verdict Listen(Call& c, ReplyMatcher& matcher, Clock::time_point windowEnd, Status* status) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if ((now >= windowEnd && now >= c.reader.QuietAt()) || now >= c.end) return Verdict::None;
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        *status = c.reader.Read(std::min(c.end, std::max(windowEnd, c.reader.QuietAt())), &bytes, &length);
        if (!status->ok()) return Verdict::None;
        if (length == 0) continue;
        Verdict verdict = matcher.Take(bytes, length);
        if (verdict != Verdict::None) return verdict;
    }
}

// The attempts of one call, with what they leave owed.
class Attempts {
public:
    explicit Attempts(Call& c) : c_(c), matcher_(c.request) {}

    Status Run(std::uint8_t* answer) {
        Status failure = Status::Fail(Reason::NoReply);
        int retriesLeft = timing::kRetries;
        Clock::time_point listenUntil{};
        bool pause = false;  // listening out a busy module's pause, not a window
        for (;;) {
            if (!pause) {
                if (Clock::now() + timing::kResponseTimeout > c_.end) {
                    // None fits: with nothing sent yet, the wait for a reply
                    // the line owed took the time.
                    if (sentAt_ == Clock::time_point{}) failure = Status::Fail(Reason::ReplyOwed);
                    break;
                }
                Status sent = SendOne();
                if (!sent.ok()) return Owe(sent);
                listenUntil = sentAt_ + timing::kResponseTimeout;
            }
            const bool paused = pause;
            pause = false;
            Status status;
            Verdict verdict = Listen(c_, matcher_, listenUntil, &status);
            if (!status.ok()) return Owe(status);
            LearnEcho(verdict);
            if (verdict == Verdict::Answer) return Owe(TakeAnswer(answer));
            if (verdict == Verdict::Refusal) {
                Answered();
                failure = Status::Exception(matcher_.ExceptionCode());
                if (!AskAgain(failure.exception)) break;
                TraceFailure(c_.port.device, c_.request.operation, failure, "asking again");
                // An answer to an earlier attempt may still come in the pause.
                listenUntil = Clock::now() + timing::kBusyPause;
                pause = true;
                continue;
            }
            if (paused) continue;
            if (Clock::now() < c_.reader.QuietAt()) return Owe(Status::Fail(Reason::LineQuietTimeout));
            failure = Status::Fail(matcher_.Failure());
            if (retriesLeft-- == 0) break;
            TraceFailure(c_.port.device, c_.request.operation, failure, "retrying");
        }
        return Owe(failure);
    }

private:
    Status SendOne() {
        Status status = Send(c_.port, c_.request, c_.end);
        if (!status.ok()) return status;
        sentAt_ = Clock::now();
        c_.reader.Sent(sentAt_);
        if (outstanding_ == 0) firstOutstanding_ = sentAt_;
        ++outstanding_;
        matcher_.Restart(c_.line.echoes || c_.port.echoDeclared);
        return Status::Ok();
    }

    // An answer or a refusal ends the oldest attempt still waiting, as far
    // as the line can tell; the replies still owed may be as late as it.
    void Answered() {
        if (outstanding_ == 0) return;  // a second answer to the same attempt
        lateness_ = std::max(lateness_, Clock::now() - firstOutstanding_);
        --outstanding_;
        firstOutstanding_ = sentAt_;
    }

    // A read whose window starts with a copy of its request shows the line
    // echoing, answered or not; from then on a clear needs its reply after
    // the echo.  A read answered without one shows that it no longer does.
    void LearnEcho(Verdict verdict) {
        if (c_.request.bytes[1] == map::kWriteSingleCoil) return;
        if (matcher_.SawLeadingEcho())
            c_.line.echoes = true;
        else if (verdict == Verdict::Answer)
            c_.line.echoes = false;
    }

    Status TakeAnswer(std::uint8_t* answer) {
        Answered();
        std::memcpy(answer, matcher_.Answer(), static_cast<std::size_t>(c_.request.replyLength));
        return Status::Ok();
    }

    Status Owe(Status status) {
        OwedReplies& owed = c_.line.owed;
        owed.request = c_.request;
        owed.count = outstanding_;
        owed.firstSent = firstOutstanding_;
        owed.lastSent = sentAt_;
        owed.until =
            sentAt_ + std::max<Clock::duration>(timing::kReplyHorizon, lateness_ + timing::kLatenessGuard);
        return status;
    }

    Call& c_;
    ReplyMatcher matcher_;
    int outstanding_ = 0;
    Clock::time_point sentAt_{}, firstOutstanding_{};
    Clock::duration lateness_{};
};

Status Exchange(Port& port, const Request& request, Clock::time_point deadline, std::uint8_t* answer) {
    const Clock::time_point end = deadline - timing::kReturnMargin;
    LineLease lease;
    if (!lease.Take(port.record, end)) return Status::Fail(Reason::LineQuietTimeout);
    LineState& line = lease.State();
    LineReader reader(port, line.lastByte);
    Call call{port, request, line, reader, end};
    Status status = AwaitFreeLine(call);
    if (status.ok()) status = Attempts(call).Run(answer);
    line.lastByte = reader.LastByte();
    return status;
}

std::uint32_t UnpackBits(const std::uint8_t* data, int count) {
    std::uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
        if ((data[i / 8] >> (i % 8)) & 1) bits |= 1u << i;
    return bits;
}

const char* ReadOperation(std::uint16_t block) {
    return block == map::kPresentInputs ? "tolv_ReadDI" : "tolv_ReadDILatch";
}

}  // namespace

Status ReadInputBits(Port& port, int unit, std::uint16_t block, int channels, Clock::time_point deadline,
                     std::uint32_t* bits) {
    Request request = MakeRequest(ReadOperation(block), unit, map::kReadDiscreteInputs, block,
                                  static_cast<std::uint16_t>(channels), map::ReadReplyLength(channels));
    std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    Status status = Exchange(port, request, deadline, reply);
    if (!status.ok()) return status;
    *bits = UnpackBits(reply + 3, channels);
    return Status::Ok();
}

Status ClearLatches(Port& port, int unit, Clock::time_point deadline) {
    Request request = MakeRequest("tolv_ClearDILatch", unit, map::kWriteSingleCoil, map::kClearLatchesCoil,
                                  map::kCoilOn, map::kWriteEchoLength);
    std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    Status status = Exchange(port, request, deadline, reply);
    return status;
}

}  // namespace tolv
