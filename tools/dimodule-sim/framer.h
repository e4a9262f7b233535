// framer.h - cutting the byte stream from the master into request frames.
//
// RTU frames end at a silence of 3.5 characters.  A pseudo-terminal keeps
// no timing, so the length is taken from the function code where Modbus
// fixes it, and the silence is used only for the rest: a frame whose
// length is unknown ends at the first gap, a frame cut short by a gap is
// dropped.  A frame with a bad CRC is dropped with whatever came with it,
// as a slave that lost the frame boundaries would.
#ifndef DIMODULE_SIM_FRAMER_H
#define DIMODULE_SIM_FRAMER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// Requests out of the master's byte stream, each handed on as an RTU frame
// (unit, PDU, CRC), and the replies put back into the stream's framing.
class RequestFraming {
public:
    virtual ~RequestFraming() = default;

    virtual void Feed(const std::uint8_t* bytes, std::size_t length, Clock::time_point now) = 0;

    // The next complete request with a good CRC (unit, PDU, CRC), if any.
    // Dropped bytes are described in `dropped`.
    virtual bool Next(Clock::time_point now, std::vector<std::uint8_t>* frame, std::string* dropped) = 0;

    // When Next should be asked again even if no byte arrives; max() when
    // the buffer is empty.
    virtual Clock::time_point Deadline() const = 0;

    // The bytes that carry `reply`, an RTU frame or a fault's bytes, as
    // the answer to the request Next gave last.
    virtual std::vector<std::uint8_t> Carry(std::vector<std::uint8_t> reply) const { return reply; }

    // Forgets what a master that went away left half sent.
    virtual void Clear() = 0;
};

// RTU framing: the stream is the serial line's bytes.
class Framer : public RequestFraming {
public:
    explicit Framer(std::chrono::microseconds gap) : gap_(gap) {}

    void Feed(const std::uint8_t* bytes, std::size_t length, Clock::time_point now) override;
    bool Next(Clock::time_point now, std::vector<std::uint8_t>* frame, std::string* dropped) override;
    Clock::time_point Deadline() const override;
    void Clear() override { buffer_.clear(); }

private:
    std::vector<std::uint8_t> buffer_;
    Clock::time_point lastByte_{};
    std::chrono::microseconds gap_;
};

// The silence that ends a request of no fixed length at `baud`.
std::chrono::microseconds FrameGap(int baud);

// The length of a request frame from its first bytes: > 0 when known,
// 0 when more bytes are needed to tell, -1 when Modbus does not fix it.
int RequestLength(const std::uint8_t* bytes, std::size_t available);

}  // namespace sim

#endif  // DIMODULE_SIM_FRAMER_H
