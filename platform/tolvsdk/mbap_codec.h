// mbap_codec.h - Modbus TCP's MBAP framing, apart from any I/O.
#ifndef TOLVSDK_MBAP_CODEC_H
#define TOLVSDK_MBAP_CODEC_H

#include <cstddef>
#include <cstdint>

#include <tolvsdk/mbap_layout.h>

namespace tolv::mbap {

// The room an RTU frame of the longest PDU needs: unit, PDU, CRC.
inline constexpr std::size_t kLongestRtu = 1 + kLongestPdu + 2;

// The MBAP frame of an RTU request (unit, PDU, CRC) under `transaction`,
// in `out` (room for kLongestFrame); its length, 0 for no RTU frame.
std::size_t FromRtu(const std::uint8_t* rtu, std::size_t length, std::uint16_t transaction,
                    std::uint8_t* out);

// One response as the gateway framed it.
struct Frame {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    const std::uint8_t* pdu = nullptr;  // valid until the next Take or Add
    std::size_t pduLength = 0;
};

// The RTU frame of a response (unit, PDU, CRC) in `out` (room for
// kLongestRtu); its length.
std::size_t ToRtu(const Frame& frame, std::uint8_t* out);

// Responses out of a TCP stream, however it was split and glued: each one
// is as long as its header says.  The buffer is bounded by one frame.
class Reassembler {
public:
    enum class Result { More, Frame, Bad };

    // Takes bytes up to the room that is left; how many it took.
    std::size_t Add(const std::uint8_t* bytes, std::size_t length);
    // The next whole response: Frame (in *frame), More (none yet), or Bad
    // (a header no Modbus TCP server sends: protocol id not 0, a length
    // that holds no PDU or more than the longest).  After Bad the stream
    // is lost.
    Result Next(Frame* frame);
    void Clear() { length_ = 0; }

private:
    std::uint8_t buffer_[kLongestFrame];
    std::size_t length_ = 0;
    std::size_t taken_ = 0;  // the frame Next gave last, dropped on the next call
};

}  // namespace tolv::mbap

#endif  // TOLVSDK_MBAP_CODEC_H
