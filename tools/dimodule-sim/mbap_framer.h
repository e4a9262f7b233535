// mbap_framer.h - requests out of a Modbus TCP stream, replies into it.
//
// Each request is as long as its MBAP header says, however TCP split or
// glued it; it is handed on as the RTU frame a serial master would have
// sent (CRC computed), so that the module and its faults answer it as on
// the line.  A reply goes back under the request's transaction id: an RTU
// frame with a good CRC loses the CRC and gets the header; bytes that are
// no such frame (a fault's noise, a cut or corrupted frame) go on the
// stream as they are, a broken stream the master must not take for a
// reply.  A header no master sends (protocol id not 0, a length that
// holds no PDU or more than the longest) loses the stream's framing: what
// is buffered is dropped.
#ifndef DIMODULE_SIM_MBAP_FRAMER_H
#define DIMODULE_SIM_MBAP_FRAMER_H

#include <cstdint>
#include <vector>

#include "framer.h"

namespace sim {

class MbapFramer : public RequestFraming {
public:
    void Feed(const std::uint8_t* bytes, std::size_t length, Clock::time_point now) override;
    bool Next(Clock::time_point now, std::vector<std::uint8_t>* frame, std::string* dropped) override;
    Clock::time_point Deadline() const override { return Clock::time_point::max(); }
    std::vector<std::uint8_t> Carry(std::vector<std::uint8_t> reply) const override;
    void Clear() override { buffer_.clear(); }

private:
    std::vector<std::uint8_t> buffer_;
    std::uint16_t transaction_ = 0;  // of the request Next gave last
};

}  // namespace sim

#endif  // DIMODULE_SIM_MBAP_FRAMER_H
