// tcp_line.cpp - a serial device server's port as raw TCP
// (socket://HOST:PORT): the stream's bytes are the far line's RTU frames.
//
// The network splits and glues the bytes as it likes and its silences
// mean nothing, so the line frames nothing by silence: the reply is found
// by unit, function, length and CRC.  What the far line still owes beyond
// one call is kept per server (host and port), across connections, since
// the serial line behind the server outlives them.  Whatever the server
// sends before the first request is stale or a refusal (tcp_connect.cpp).
// There is no claim: the server decides who may use its port.
#include <memory>
#include <string>

#include <tolvsdk/module_map.h>

#include "clock.h"
#include "line.h"
#include "line_reader.h"
#include "line_target.h"
#include "owed_replies.h"
#include "reasons.h"
#include "tcp_connect.h"

namespace tolv {
namespace {

class TcpLine final : public Line {
public:
    Status Open(const LineTarget& target, Clock::time_point deadline) {
        Status status = server_.Connect(target, deadline);
        if (status.ok()) status = server_.ListenToGreeting(deadline);
        if (!status.ok()) return status;
        record_ = &OwedRepliesOfServer(LineName(target));
        return Status::Ok();
    }

    Status Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) override {
        return server_.Write(bytes, length, end);
    }
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at) override {
        Status status = server_.Read(until, bytes, length, at);
        if (status.ok()) server_.Heard(*bytes, *length);
        return status;
    }
    void Flush() override { server_.Drain(); }
    Clock::duration FrameSilence(int /*baud*/) const override { return Clock::duration::zero(); }
    Clock::duration Allowance() const override { return timing::kNetworkAllowance; }
    OwedReplies* Record() override { return record_; }

private:
    ServerStream server_;
    OwedReplies* record_ = nullptr;
};

}  // namespace

Status OpenTcpLine(const LineTarget& target, Clock::time_point deadline, std::unique_ptr<Line>* out) {
    return OpenTransport<TcpLine>(out, target, deadline);
}

}  // namespace tolv
