// exchange.cpp - one request and its answer on the line: the waits, reads
// and writes that the exchange's decisions (exchange_rules.cpp) ask for.
//
// The decisions say what to do next: wait for bytes until a time, send the
// request, or stop.  This file does it on the port's line (line.h) and tells
// them what happened and when: the bytes a read brought with the time the
// wait ended (no later than the time it was given, since the wait ended
// because they were there), a wait that ended with nothing, a request
// written, a line that failed.  The request is built and written here, CRC
// included; the frames and failures the decisions show go to the trace.
#include <cstring>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>
#include <tolvsdk/time_spec.h>

#include "exchange.h"

#include "clock.h"
#include "exchange_rules.h"
#include "line.h"
#include "line_reader.h"
#include "port.h"
#include "reasons.h"
#include "reply_window.h"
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
// The frames also go to the handle's line statistics.
class TraceSink final : public ExchangeSink {
public:
    TraceSink(Port& port, const char* operation) : port_(port), operation_(operation) {}
    void Frame(const std::uint8_t* bytes, std::size_t length) override {
        TraceFrame(port_.traceFile, port_.device, "rx", bytes, length);
        port_.stats.Frame(bytes, length);
    }
    void AttemptFailed(const Status& status, const char* note) override {
        TraceFailure(port_.traceFile, port_.device, operation_, status, note);
    }

private:
    Port& port_;
    const char* operation_;
};

// Writes the whole request, waiting for room only until the call's end.
Status Send(const Port& port, const Request& request, Clock::time_point end) {
    TraceFrame(port.traceFile, port.device, "tx", request.bytes, sizeof request.bytes);
    return port.line->Write(request.bytes, sizeof request.bytes, end);
}

// The port's window with the carrier's allowance on the window and on the
// horizon of a reply that did not come in it.
ReplyWindow Widened(ReplyWindow window, Clock::duration allowance) {
    window.window += allowance;
    window.horizon += allowance;
    return window;
}

Status Exchange(Port& port, const Request& request, Clock::time_point deadline, std::uint8_t* answer) {
    const Clock::time_point end = WorkEnd(deadline);
    TraceSink trace(port, request.operation);
    // A line that tells each reply's request itself owes nothing beyond
    // the call: its record starts afresh each time.
    OwedReplies fresh;
    Line& line = *port.line;
    ExchangeRules rules(request, port.owed != nullptr ? *port.owed : fresh, line.FrameSilence(port.baud),
                        port.echoDeclared, end, trace);
    rules.Use(Widened(port.replyWindow, line.Allowance()));
    port.stats.CallStarted(request);
    FineTimerSlack fineTimers;
    ExchangeRules::Step step = rules.Begin(Clock::now());
    for (;;) {
        switch (step.kind) {
            case Kind::Done:
                rules.Close();
                port.stats.CallEnded(step.status, step.until);
                if (step.status.ok())
                    std::memcpy(answer, rules.Answer(), static_cast<std::size_t>(request.replyLength));
                return step.status;
            case Kind::Send: {
                Status sent = Send(port, request, end);
                const Clock::time_point at = Clock::now();
                if (sent.ok()) port.stats.Sent(at);
                step = sent.ok() ? rules.Sent(at) : rules.Failed(sent);
                break;
            }
            case Kind::Wait: {
                const std::uint8_t* bytes = nullptr;
                std::size_t length = 0;
                Clock::time_point at{};
                Status read = line.Read(step.until, &bytes, &length, &at);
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
