// modbus_tcp_line.cpp - a Modbus TCP gateway or module
// (modbus-tcp://HOST[:PORT]) as a line.
//
// Each request goes out under a transaction id of its own, the unit id
// being the module's address (mbap_codec.cpp).  The reply must carry the
// id of the latest request:
//   an earlier request's id   a late reply (common behind NAT and slow
//                             links): skipped, and the wait goes on
//   an id never sent          a gateway that answers with ids of its own:
//                             not trusted, and named in the reason
// Responses are cut out of the stream by their MBAP length, however the
// segments were split or glued, and handed to the exchange as the RTU
// frames the module would have sent; the gateway's exceptions 0x0A and
// 0x0B come through as they are and get reasons of their own.
//
// Since the id tells each reply's request, a late reply cannot be taken
// for another's, and the line owes nothing beyond a call.  A Modbus TCP
// server says nothing unasked, so the open does not wait for a greeting; a
// server that answers with text (in use by another client) is named so.  There is no
// claim: the server decides (one client at a time, or queued).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tolvsdk/module_map.h>

#include "clock.h"
#include "line.h"
#include "line_reader.h"
#include "line_target.h"
#include "mbap_codec.h"
#include "reasons.h"
#include "tcp_connect.h"

namespace tolv {
namespace {

using Result = mbap::Reassembler::Result;

// Where a connection's transaction ids start: from the clock, so that a
// response a gateway still holds for an earlier connection (ids from 1,
// say) is not taken for the new one's.
std::uint16_t FirstTransaction() {
    return static_cast<std::uint16_t>(Clock::now().time_since_epoch().count() >> 10);
}

class ModbusTcpLine final : public Line {
public:
    Status Open(const LineTarget& target, Clock::time_point deadline) {
        latest_ = FirstTransaction();
        return server_.Connect(target, deadline);
    }

    Status Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) override {
        std::uint8_t frame[mbap::kLongestFrame];
        const std::uint16_t transaction = ++latest_;
        const std::size_t size = mbap::FromRtu(bytes, length, transaction, frame);
        if (size == 0) return Status::FromErrno(Reason::LineError, EINVAL);
        if (sent_ < 0xFFFF) ++sent_;
        return server_.Write(frame, size, end);
    }

    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at) override {
        *bytes = replies_;
        for (;;) {
            const std::uint8_t* chunk = nullptr;
            std::size_t got = 0;
            Status status = server_.Read(until, &chunk, &got, at);
            if (!status.ok()) return status;
            *length = 0;
            if (got == 0) return Status::Ok();
            server_.Heard(chunk, got);
            status = TakeReplies(chunk, got, length);
            if (!status.ok() || *length > 0) return status;
        }
    }

    void Flush() override {
        server_.Drain();
        stream_.Clear();
    }
    Clock::duration FrameSilence(int /*baud*/) const override { return Clock::duration::zero(); }
    Clock::duration Allowance() const override { return timing::kNetworkAllowance; }
    OwedReplies* Record() override { return nullptr; }

private:
    // The chunk's responses to the latest request, as RTU frames in replies_.
    Status TakeReplies(const std::uint8_t* chunk, std::size_t got, std::size_t* length) {
        while (got > 0) {
            const std::size_t took = stream_.Add(chunk, got);
            chunk += took;
            got -= took;
            mbap::Frame frame;
            Result result;
            while ((result = stream_.Next(&frame)) == Result::Frame) {
                Status status = Judge(frame, length);
                if (!status.ok()) return status;
            }
            if (result == Result::Bad) return NotModbusTcp();
        }
        return Status::Ok();
    }

    // A stream no Modbus TCP server sends: a server in use by another
    // client that says so in words, or not Modbus TCP at all.
    Status NotModbusTcp() {
        stream_.Clear();  // the stream is lost; the next call starts afresh
        const std::string said = server_.Said();
        return said.empty() ? Status::Fail(Reason::NotModbusTcp) : Status::InUse(said);
    }

    Status Judge(const mbap::Frame& frame, std::size_t* length) {
        if (frame.transaction != latest_) {
            // Sent on this connection before the latest: late, skipped.
            const std::uint16_t age = static_cast<std::uint16_t>(latest_ - frame.transaction);
            if (age < sent_) return Status::Ok();
            char which[64];
            std::snprintf(which, sizeof which, "id %u to request %u",
                          static_cast<unsigned>(frame.transaction), static_cast<unsigned>(latest_));
            return Status::WithText(Reason::ForeignTransaction, which);
        }
        if (*length + mbap::kLongestRtu > sizeof replies_) return Status::Ok();  // a flood: the rest dropped
        *length += mbap::ToRtu(frame, replies_ + *length);
        return Status::Ok();
    }

    ServerStream server_;
    mbap::Reassembler stream_;
    std::uint16_t latest_ = 0;  // the id of the latest request
    std::uint16_t sent_ = 0;    // how many ids this connection used, up to all of them
    std::uint8_t replies_[2 * mbap::kLongestRtu];
};

}  // namespace

Status OpenModbusTcpLine(const LineTarget& target, Clock::time_point deadline, std::unique_ptr<Line>* out) {
    return OpenTransport<ModbusTcpLine>(out, target, deadline);
}

}  // namespace tolv
