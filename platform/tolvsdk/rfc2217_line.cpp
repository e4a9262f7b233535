// rfc2217_line.cpp - a serial device server's port spoken to with Telnet's
// COM Port Control option (rfc2217://HOST:PORT).
//
// The open, within its bound:
//   1. connect (tcp_connect.cpp)
//   2. offer BINARY both ways and COM-PORT-OPTION; the server must agree
//      to COM-PORT-OPTION
//   3. set the far line to BAUD, 8 data bits, no parity, 1 stop bit, no
//      flow control, and purge the server's buffers
//   4. wait for the acknowledgements: the rate and the framing must come
//      back as asked, or the open fails naming the setting refused; the
//      flow control and the purge are waited for only briefly, since
//      servers are known to leave them unanswered and the exchange does not
//      need them
// Data bytes received before the settings are acknowledged are stale and
// dropped.  After the open the data is escaped on the way out (0xFF
// doubled) and decoded on the way in (telnet_codec.cpp): the exchange sees
// the far line's bytes only.  Options the server asks for besides these
// are refused, once each; SUPPRESS-GO-AHEAD is agreed to.
//
// As for raw TCP, nothing is framed by silence and what the far line owes
// is kept per server; there is no claim.
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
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
#include "telnet_codec.h"

namespace tolv {
namespace {

namespace tn = telnet;

// How long the acknowledgements the exchange does not need are waited for
// once the ones it needs came.
constexpr std::chrono::milliseconds kOptionalAckWait{20};

class Rfc2217Line final : public Line, private tn::Commands {
public:
    Status Open(const LineTarget& target, int baud, Clock::time_point deadline) {
        baud_ = baud;
        Status status = server_.Connect(target, deadline);
        if (status.ok()) status = AgreeOnComPortControl(deadline);
        if (status.ok()) status = SetTheFarLine(deadline);
        if (!status.ok()) return status;
        record_ = &OwedRepliesOfServer(LineName(target));
        return Status::Ok();
    }

    Status Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) override {
        std::uint8_t escaped[2 * 256];
        if (length > 256) return Status::FromErrno(Reason::LineError, EINVAL);
        return Send(escaped, tn::Escape(bytes, length, escaped), end);
    }

    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at) override {
        for (;;) {
            bool quiet = false;
            Status status = ReadChunk(until, bytes, length, at, &quiet);
            if (!status.ok() || *length > 0 || quiet) return status;
        }
    }

    void Flush() override {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        Clock::time_point at{};
        while (Read(Clock::now(), &bytes, &length, &at).ok() && length > 0) {
        }
    }
    Clock::duration FrameSilence(int /*baud*/) const override { return Clock::duration::zero(); }
    Clock::duration Allowance() const override { return timing::kNetworkAllowance; }
    OwedReplies* Record() override { return record_; }

private:
    Status Send(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) {
        return server_.Write(bytes, length, end);
    }

    // Step 2: BINARY both ways and COM-PORT-OPTION, which the server must take.
    Status AgreeOnComPortControl(Clock::time_point deadline) {
        const std::uint8_t offer[] = {tn::kIac,    tn::kWill, tn::kBinary, tn::kIac,    tn::kDo,
                                      tn::kBinary, tn::kIac,  tn::kWill,   tn::kComPort};
        Status status = Send(offer, sizeof offer, deadline);
        if (status.ok()) status = AwaitUntil(deadline, [this] { return comPortAgreed_ || comPortRefused_; });
        if (!status.ok() || comPortAgreed_) return status;
        return Status::WithText(Reason::LineSettingsRefused,
                                comPortRefused_ ? "no COM Port Control" : "no answer to COM Port Control");
    }

    // Steps 3 and 4: the settings, and their acknowledgements.
    Status SetTheFarLine(Clock::time_point deadline) {
        Status status = SendSettings(deadline);
        if (status.ok()) status = AwaitUntil(deadline, [this] { return SettingsAnswered() || refused_[0]; });
        if (!status.ok()) return status;
        if (refused_[0] != '\0') return Status::WithText(Reason::LineSettingsRefused, refused_);
        if (!SettingsAnswered()) return Status::WithText(Reason::LineSettingsRefused, "no acknowledgement");
        const Clock::time_point optional = std::min(deadline, Clock::now() + kOptionalAckWait);
        return AwaitUntil(optional, [this] { return controlAcked_ && purgeAcked_; });
    }

    Status SendSettings(Clock::time_point deadline) {
        const std::uint32_t rate = static_cast<std::uint32_t>(baud_);
        const std::uint8_t baud[] = {tn::com::kSetBaud, static_cast<std::uint8_t>(rate >> 24),
                                     static_cast<std::uint8_t>(rate >> 16),
                                     static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)};
        const std::uint8_t settings[][2] = {{tn::com::kSetDataSize, 8},
                                            {tn::com::kSetParity, tn::com::kParityNone},
                                            {tn::com::kSetStopSize, tn::com::kOneStopBit},
                                            {tn::com::kSetControl, tn::com::kNoFlowControl},
                                            {tn::com::kPurgeData, tn::com::kPurgeBoth}};
        std::uint8_t out[128];
        std::size_t n = tn::Subnegotiation(tn::kComPort, baud, sizeof baud, out);
        for (const auto& setting : settings) n += tn::Subnegotiation(tn::kComPort, setting, 2, out + n);
        return Send(out, n, deadline);
    }

    // One chunk from the server, decoded: its data bytes (maybe none, when
    // it held only commands); *quiet when nothing came until `until`.
    Status ReadChunk(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                     Clock::time_point* at, bool* quiet) {
        *bytes = data_;
        *length = 0;
        const std::uint8_t* chunk = nullptr;
        std::size_t got = 0;
        Status status = server_.Read(until, &chunk, &got, at);
        if (!status.ok()) return status;
        *quiet = got == 0;
        decoder_.Take(chunk, got, data_, length, *this);
        server_.Heard(data_, *length);
        AnswerRequests();
        return Status::Ok();
    }

    bool SettingsAnswered() const { return baudAcked_ && dataSizeAcked_ && parityAcked_ && stopSizeAcked_; }

    // Reads and decodes until `done` holds or `until` comes; data bytes
    // that come meanwhile are stale and dropped.
    template <typename Done>
    Status AwaitUntil(Clock::time_point until, Done done) {
        while (!done()) {
            const std::uint8_t* bytes = nullptr;
            std::size_t length = 0;
            Clock::time_point at{};
            bool quiet = false;
            Status status = ReadChunk(until, &bytes, &length, &at, &quiet);
            if (!status.ok()) return status;
            if (quiet) return Status::Ok();
        }
        return Status::Ok();
    }

    void Negotiation(std::uint8_t verb, std::uint8_t option) override {
        const bool ours = option == tn::kBinary || option == tn::kSuppressGoAhead;
        if (option == tn::kComPort && verb == tn::kDo) comPortAgreed_ = true;
        if (option == tn::kComPort && verb == tn::kDont) comPortRefused_ = true;
        if (option == tn::kComPort || answered_[option]) return;
        if (verb == tn::kDo && !ours) Queue(tn::kWont, option);
        if (verb == tn::kWill && !ours) Queue(tn::kDont, option);
        if (verb == tn::kDo && option == tn::kSuppressGoAhead) Queue(tn::kWill, option);
        if (verb == tn::kWill && option == tn::kSuppressGoAhead) Queue(tn::kDo, option);
    }

    void Subnegotiation(const std::uint8_t* bytes, std::size_t length) override {
        if (length < 3 || bytes[0] != tn::kComPort) return;
        const std::uint8_t command = static_cast<std::uint8_t>(bytes[1] - tn::com::kServerOffset);
        const std::uint8_t* value = bytes + 2;
        const std::size_t size = length - 2;
        switch (command) {
            case tn::com::kSetBaud:
                if (size == 4) {
                    const std::uint32_t rate = static_cast<std::uint32_t>(value[0]) << 24 |
                                               static_cast<std::uint32_t>(value[1]) << 16 |
                                               static_cast<std::uint32_t>(value[2]) << 8 | value[3];
                    baudAcked_ = true;
                    if (rate != static_cast<std::uint32_t>(baud_))
                        std::snprintf(refused_, sizeof refused_, "%d baud, it set %u", baud_,
                                      static_cast<unsigned>(rate));
                }
                break;
            case tn::com::kSetDataSize:
                dataSizeAcked_ = true;
                if (value[0] != 8) Refused("8 data bits");
                break;
            case tn::com::kSetParity:
                parityAcked_ = true;
                if (value[0] != tn::com::kParityNone) Refused("no parity");
                break;
            case tn::com::kSetStopSize:
                stopSizeAcked_ = true;
                if (value[0] != tn::com::kOneStopBit) Refused("1 stop bit");
                break;
            case tn::com::kSetControl:
                controlAcked_ = true;
                break;
            case tn::com::kPurgeData:
                purgeAcked_ = true;
                break;
            default:
                break;  // line and modem state notices
        }
    }

    void Refused(const char* setting) {
        if (refused_[0] == '\0') std::snprintf(refused_, sizeof refused_, "%s", setting);
    }

    void Queue(std::uint8_t verb, std::uint8_t option) {
        answered_[option] = true;
        if (queued_ + 3 > sizeof answers_) return;
        answers_[queued_++] = tn::kIac;
        answers_[queued_++] = verb;
        answers_[queued_++] = option;
    }

    // The answers to the server's requests, without waiting: a server
    // that takes no bytes now gets them with the next request's room.
    void AnswerRequests() {
        if (queued_ == 0) return;
        ssize_t sent = send(server_.fd(), answers_, queued_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            const std::size_t done = static_cast<std::size_t>(sent);
            std::memmove(answers_, answers_ + done, queued_ - done);
            queued_ -= done;
        }
    }

    int baud_ = 0;
    ServerStream server_;
    tn::Decoder decoder_;
    OwedReplies* record_ = nullptr;
    std::uint8_t data_[512];
    bool answered_[256] = {};
    std::uint8_t answers_[48];
    std::size_t queued_ = 0;
    bool comPortAgreed_ = false, comPortRefused_ = false;
    bool baudAcked_ = false, dataSizeAcked_ = false, parityAcked_ = false, stopSizeAcked_ = false;
    bool controlAcked_ = false, purgeAcked_ = false;
    char refused_[48] = {};
};

}  // namespace

Status OpenRfc2217Line(const LineTarget& target, int baud, Clock::time_point deadline,
                       std::unique_ptr<Line>* out) {
    return OpenTransport<Rfc2217Line>(out, target, baud, deadline);
}

}  // namespace tolv
