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
        Status status = ConnectTcp(target, deadline, &socket_);
        if (status.ok()) status = ListenToGreeting(socket_.fd(), deadline);
        if (!status.ok()) return status;
        record_ = &OwedRepliesOfServer(LineName(target));
        reader_ = std::make_unique<LineReader>(socket_.fd(), Reason::ServerClosed);
        return Status::Ok();
    }

    Status Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) override {
        last_.Clear();
        Status status = WriteAll(socket_.fd(), bytes, length, end, Reason::ServerClosed);
        return status.reason == Reason::ServerClosed ? ServerWentAway(status, last_.data(), last_.size())
                                                     : status;
    }
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at) override {
        Status status = reader_->Read(until, bytes, length, at);
        if (status.reason == Reason::ServerClosed) return ServerWentAway(status, last_.data(), last_.size());
        if (status.ok()) last_.Add(*bytes, *length);
        return status;
    }
    void Flush() override { reader_->Drain(); }
    Clock::duration FrameSilence(int /*baud*/) const override { return Clock::duration::zero(); }
    Clock::duration Allowance() const override { return timing::kNetworkAllowance; }
    OwedReplies* Record() override { return record_; }

private:
    TcpSocket socket_;
    std::unique_ptr<LineReader> reader_;
    OwedReplies* record_ = nullptr;
    LastBytes last_;
};

}  // namespace

Status OpenTcpLine(const LineTarget& target, Clock::time_point deadline, std::unique_ptr<Line>* out) {
    auto line = std::make_unique<TcpLine>();
    Status status = line->Open(target, deadline);
    if (!status.ok()) return status;
    *out = std::move(line);
    return Status::Ok();
}

}  // namespace tolv
