// exchange.cpp - one request and its answer on the line: the waits, reads
// and writes that the exchange's decisions (exchange_rules.cpp) ask for.
//
// The decisions say what to do next: wait for bytes until a time, send the
// request, or stop.  This file does it on the port's descriptor and tells
// them what happened and when: the bytes a read brought with the time the
// wait ended (no later than the time it was given, since the wait ended
// because they were there), a wait that ended with nothing, a request
// written, a line that failed.  The request is built and written here, CRC
// included; the frames and failures the decisions show go to the trace.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>
#include <tolvsdk/time_spec.h>

#include "exchange.h"

#include "clock.h"
#include "exchange_rules.h"
#include "line_reader.h"
#include "port.h"
#include "reasons.h"
#include "request.h"
#include "trace.h"

namespace tolv {
namespace {

using Kind = ExchangeRules::Step::Kind;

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

// The frames and failed attempts of an exchange, to the trace.
class TraceSink final : public ExchangeSink {
public:
    TraceSink(const Port& port, const char* operation) : port_(port), operation_(operation) {}
    void Frame(const std::uint8_t* bytes, std::size_t length) override {
        TraceFrame(port_.traceFile, port_.device, "rx", bytes, length);
    }
    void AttemptFailed(const Status& status, const char* note) override {
        TraceFailure(port_.traceFile, port_.device, operation_, status, note);
    }

private:
    const Port& port_;
    const char* operation_;
};

// Waits until the line takes more bytes, until `end`.
Status AwaitRoomToWrite(int fd, Clock::time_point end) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= end) return Status::Fail(Reason::LineError);
        pollfd watch{fd, POLLOUT, 0};
        timespec wait = ToTimespec(end - now);
        int ready = ppoll(&watch, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Status::FromErrno(Reason::LineError, errno);
        if (ready > 0 && (watch.revents & POLLOUT) != 0) return Status::Ok();
        if (ready > 0) return Status::FromErrno(Reason::LineError, EIO);
    }
}

// Writes the whole request.  The line stays non-blocking: a driver that
// stops taking bytes (an adapter that no longer drains, a pseudo-terminal
// nobody reads) makes the request wait for room only until the call's end.
// A write cut short by a signal or a full buffer goes on from where it
// stopped.
Status Send(const Port& port, const Request& request, Clock::time_point end) {
    TraceFrame(port.traceFile, port.device, "tx", request.bytes, sizeof request.bytes);
    std::size_t done = 0;
    while (done < sizeof request.bytes) {
        ssize_t more = write(port.line.fd, request.bytes + done, sizeof request.bytes - done);
        if (more < 0 && errno == EINTR) continue;
        if (more < 0 && errno == EAGAIN) {
            Status room = AwaitRoomToWrite(port.line.fd, end);
            if (!room.ok()) return room;
            continue;
        }
        if (more <= 0) return Status::FromErrno(Reason::LineError, more < 0 ? errno : EIO);
        done += static_cast<std::size_t>(more);
    }
    return Status::Ok();
}

Status Exchange(Port& port, const Request& request, Clock::time_point deadline, std::uint8_t* answer) {
    const Clock::time_point end = WorkEnd(deadline);
    TraceSink trace(port, request.operation);
    ExchangeRules rules(request, *port.owed, timing::FrameSilence(port.baud), port.echoDeclared, end, trace);
    LineReader reader(port.line.fd);
    ExchangeRules::Step step = rules.Begin(Clock::now());
    for (;;) {
        switch (step.kind) {
            case Kind::Done:
                rules.Close();
                if (step.status.ok())
                    std::memcpy(answer, rules.Answer(), static_cast<std::size_t>(request.replyLength));
                return step.status;
            case Kind::Send: {
                Status sent = Send(port, request, end);
                step = sent.ok() ? rules.Sent(Clock::now()) : rules.Failed(sent);
                break;
            }
            case Kind::Wait: {
                const std::uint8_t* bytes = nullptr;
                std::size_t length = 0;
                Clock::time_point at{};
                Status read = reader.Read(step.until, &bytes, &length, &at);
                if (!read.ok())
                    step = rules.Failed(read);
                else if (length > 0)
                    step = rules.Bytes(bytes, length, at);
                else
                    step = rules.Quiet(at);
                break;
            }
        }
    }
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

// Room for the longest good answer.
constexpr std::size_t kAnswerRoom = map::ReadReplyLength(map::kMaxChannels);

}  // namespace

Status ReadInputBits(Port& port, int unit, std::uint16_t block, int channels, Clock::time_point deadline,
                     std::uint32_t* bits) {
    Request request = MakeRequest(ReadOperation(block), unit, map::kReadDiscreteInputs, block,
                                  static_cast<std::uint16_t>(channels), map::ReadReplyLength(channels));
    std::uint8_t reply[kAnswerRoom];
    Status status = Exchange(port, request, deadline, reply);
    if (!status.ok()) return status;
    *bits = UnpackBits(reply + 3, channels);
    return Status::Ok();
}

Status ClearLatches(Port& port, int unit, Clock::time_point deadline) {
    Request request = MakeRequest("tolv_ClearDILatch", unit, map::kWriteSingleCoil, map::kClearLatchesCoil,
                                  map::kCoilOn, map::kWriteEchoLength);
    std::uint8_t reply[kAnswerRoom];
    return Exchange(port, request, deadline, reply);
}

}  // namespace tolv
