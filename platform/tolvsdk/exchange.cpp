// exchange.cpp - one Modbus RTU request and its checked reply, with the
// line's timing rules and at most one retry.
//
// The request goes out with modbus_send_raw_request and the reply comes in
// with modbus_receive_confirmation, not through modbus_read_input_bits or
// modbus_write_bit: those hide the raw frames (the trace shows them), and
// 3.1.6's own check does not compare a write's echo with the request.
// libmodbus frames the reply by its function code and length, waits at
// most the response timeout for all of it, checks the CRC and drops frames
// for other units; the checks below do the rest.
//
// A function-02 reply does not say which address it answers, so a late
// reply to one request must not be on the line when the next is sent:
//   before every request  wait out the port's quiet time, flush input
//   after a reply         no byte within 1.5 characters (else junk), and
//                         quiet until one frame silence after it
//   after no reply        quiet until the reply horizon of that request,
//                         so the retry (or whatever request comes next)
//                         starts on a flushed, silent line
//   after a bad frame     drop input until the line falls silent
//   a reply after no reply  may be the late one: quiet until the retry's
//                         own reply, as late, has come and gone
// Retried once: no reply and bad frames.  Not retried: an exception reply
// (the module answered), errors of the line itself.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <tolvsdk/rtu_crc.h>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

struct Request {
    const char* operation;  // for the trace
    std::uint8_t bytes[6];  // unit, function, two 16-bit fields; libmodbus adds the CRC
    int replyLength;        // of a good reply, CRC included
};

struct Frame {
    std::uint8_t bytes[MODBUS_RTU_MAX_ADU_LENGTH];
    int length = 0;
};

Request MakeRequest(const char* operation, int unit, std::uint8_t function, std::uint16_t first,
                    std::uint16_t second, int replyLength) {
    return Request{operation,
                   {static_cast<std::uint8_t>(unit), function, static_cast<std::uint8_t>(first >> 8),
                    static_cast<std::uint8_t>(first & 0xFF), static_cast<std::uint8_t>(second >> 8),
                    static_cast<std::uint8_t>(second & 0xFF)},
                   replyLength};
}

// About the length libmodbus gave the frame that starts with these bytes,
// never past the buffer; only used to show a frame it rejected.
int FramedLength(const std::uint8_t* bytes) {
    if (bytes[1] & map::kExceptionBit) return map::kExceptionLength;
    if (bytes[1] == map::kWriteSingleCoil) return map::kWriteEchoLength;
    return std::min(3 + bytes[2] + 2, MODBUS_RTU_MAX_ADU_LENGTH);
}

bool Retryable(const Status& status) {
    switch (status.reason) {
        case Reason::no_reply:
        case Reason::incomplete_reply:
        case Reason::bad_crc:
        case Reason::wrong_unit:
        case Reason::wrong_function:
        case Reason::bad_length:
        case Reason::junk_after_frame:
        case Reason::echo_mismatch:
            return true;
        default:
            return false;
    }
}

Status Send(Port& port, const Request& request, Clock::time_point* sentAt) {
    std::uint8_t frame[map::kRequestLength];
    std::memcpy(frame, request.bytes, sizeof request.bytes);
    rtu::AppendCrc(frame, sizeof request.bytes);
    TraceFrame(port.device, "tx", frame, sizeof frame);
    // libmodbus drops reply frames for any unit but the context's.
    if (modbus_set_slave(port.modbus, request.bytes[0]) != 0)
        return Status::FromErrno(Reason::line_error, errno);
    int sent = modbus_send_raw_request(port.modbus, request.bytes, sizeof request.bytes);
    if (sent != map::kRequestLength) return Status::FromErrno(Reason::line_error, sent < 0 ? errno : EIO);
    *sentAt = Clock::now();
    return Status::Ok();
}

// After a frame that was not the reply: drop input until the line falls
// silent, so the retry starts on a clean line.
Status Settle(Port& port, Reason reason) {
    if (!AwaitSilence(port, Clock::now() + timing::kResponseTimeout))
        return Status::Fail(Reason::line_quiet_timeout);
    port.quiet_until = Clock::now();
    return Status::Fail(reason);
}

Status Receive(Port& port, Clock::time_point sentAt, Frame* frame) {
    // libmodbus reads straight into the buffer; a first byte still 0 after
    // a timeout means nothing came (no reply to this library is for unit 0).
    frame->bytes[0] = 0;
    int length = modbus_receive_confirmation(port.modbus, frame->bytes);
    int error = errno;
    if (length > 0) {
        frame->length = length;
        TraceFrame(port.device, "rx", frame->bytes, length);
        return Status::Ok();
    }
    if (length == 0) {
        // A whole frame for another unit, which libmodbus dropped.
        TraceFrame(port.device, "rx", frame->bytes, FramedLength(frame->bytes));
        return Settle(port, Reason::wrong_unit);
    }
    switch (error) {
        case ETIMEDOUT:
            port.quiet_until = sentAt + timing::kReplyHorizon;
            return Status::Fail(frame->bytes[0] != 0 ? Reason::incomplete_reply : Reason::no_reply);
        case EMBBADCRC:
            TraceFrame(port.device, "rx", frame->bytes, FramedLength(frame->bytes));
            return Settle(port, Reason::bad_crc);
        case EMBBADDATA:
            return Settle(port, Reason::bad_length);
        default:
            return Status::FromErrno(Reason::line_error, error);
    }
}

// The reply's content against its request.  libmodbus has checked the
// CRC, and framed a read reply by its byte count, so its length says the
// byte count too.
Status CheckReply(const Request& request, const Frame& reply) {
    std::uint8_t function = request.bytes[1];
    if (reply.bytes[0] != request.bytes[0]) return Status::Fail(Reason::wrong_unit);
    if (reply.bytes[1] == (function | map::kExceptionBit))
        return reply.length == map::kExceptionLength ? Status::Exception(reply.bytes[2])
                                                     : Status::Fail(Reason::bad_length);
    if (reply.bytes[1] != function) return Status::Fail(Reason::wrong_function);
    if (reply.length != request.replyLength) return Status::Fail(Reason::bad_length);
    if (function == map::kWriteSingleCoil &&
        std::memcmp(reply.bytes, request.bytes, sizeof request.bytes) != 0)
        return Status::Fail(Reason::echo_mismatch);
    return Status::Ok();
}

bool Unanswered(const Status& status) {
    return status.reason == Reason::no_reply || status.reason == Reason::incomplete_reply;
}

Status Attempt(Port& port, const Request& request, Frame* reply, Clock::time_point* sentAt) {
    Status status = PrepareLine(port);
    if (status.ok()) status = Send(port, request, sentAt);
    if (status.ok()) status = Receive(port, *sentAt, reply);
    const Clock::time_point receivedAt = Clock::now();
    if (status.ok() && !FrameEndsHere(port, receivedAt)) status = Settle(port, Reason::junk_after_frame);
    if (status.ok()) {
        port.quiet_until = receivedAt + timing::FrameSilence(port.baud);
        status = CheckReply(request, *reply);
    }
    return status;
}

// A reply that comes after an unanswered attempt may be that attempt's,
// late; then the retry's own reply is still to come, about as late.  The
// line stays quiet for that long, so the next request cannot take it.
void AwaitOwedReply(Port& port, Clock::time_point firstSent, Clock::time_point lastSent) {
    Clock::duration lateness = Clock::now() - firstSent;
    port.quiet_until = std::max(port.quiet_until, lastSent + lateness + timing::kGuardTime);
}

Status Exchange(Port& port, const Request& request, Frame* reply) {
    Clock::time_point firstSent{}, sentAt{};
    Status status = Attempt(port, request, reply, &sentAt);
    bool unanswered = false;
    for (int retry = 0; retry < timing::kRetries && Retryable(status); ++retry) {
        if (Unanswered(status) && !unanswered) {
            unanswered = true;
            firstSent = sentAt;
        }
        TraceFailure(port.device, request.operation, status, "retrying");
        status = Attempt(port, request, reply, &sentAt);
    }
    if (unanswered && !Unanswered(status) && sentAt > firstSent) AwaitOwedReply(port, firstSent, sentAt);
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
    Frame reply;
    Status status = Exchange(port, request, &reply);
    if (status.ok()) status = AwaitLineClaim(port, deadline);
    if (!status.ok()) return status;
    *bits = UnpackBits(reply.bytes + 3, channels);
    return Status::Ok();
}

Status ClearLatches(Port& port, int unit, Clock::time_point deadline) {
    Request request = MakeRequest("tolv_ClearDILatch", unit, map::kWriteSingleCoil, map::kClearLatchesCoil,
                                  map::kCoilOn, map::kWriteEchoLength);
    Frame reply;
    Status status = Exchange(port, request, &reply);
    if (status.ok()) status = AwaitLineClaim(port, deadline);
    return status;
}

}  // namespace tolv
