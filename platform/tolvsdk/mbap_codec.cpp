// mbap_codec.cpp - Modbus TCP's MBAP framing, apart from any I/O.
//
// A request goes out as the RTU frame the exchange built, CRC taken off
// and the MBAP header put before it (TCP checks the bytes itself).  A
// response is found by its header's length alone, whatever the segments
// were, and handed back as the RTU frame the module would have sent, CRC
// computed, so that the one exchange above judges both framings the same.
#include <cstring>

#include <tolvsdk/rtu_crc.h>

#include "mbap_codec.h"

namespace tolv::mbap {
namespace {

constexpr std::uint16_t Word(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void PutWord(std::uint8_t* at, std::size_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::size_t FromRtu(const std::uint8_t* rtu, std::size_t length, std::uint16_t transaction,
                    std::uint8_t* out) {
    if (length < 4 || length - 2 > kLongestFrame - kUnitAt) return 0;
    const std::size_t unitAndPdu = length - 2;
    PutWord(out + kTransactionAt, transaction);
    PutWord(out + kProtocolAt, kProtocolId);
    PutWord(out + kLengthAt, unitAndPdu);
    std::memcpy(out + kUnitAt, rtu, unitAndPdu);
    return kUnitAt + unitAndPdu;
}

std::size_t ToRtu(const Frame& frame, std::uint8_t* out) {
    out[0] = frame.unit;
    std::memcpy(out + 1, frame.pdu, frame.pduLength);
    return rtu::AppendCrc(out, 1 + frame.pduLength);
}

std::size_t Reassembler::Add(const std::uint8_t* bytes, std::size_t length) {
    if (taken_ > 0) {
        if (length_ > taken_) std::memmove(buffer_, buffer_ + taken_, length_ - taken_);
        length_ -= taken_;
        taken_ = 0;
    }
    const std::size_t room = sizeof buffer_ - length_;
    const std::size_t take = length < room ? length : room;
    if (take > 0) std::memcpy(buffer_ + length_, bytes, take);
    length_ += take;
    return take;
}

Reassembler::Result Reassembler::Next(Frame* frame) {
    Add(nullptr, 0);
    if (length_ < kHeaderLength) return Result::More;
    const std::size_t follows = Word(buffer_ + kLengthAt);
    if (Word(buffer_ + kProtocolAt) != kProtocolId || follows < 2 || follows > kLongestFrame - kUnitAt)
        return Result::Bad;
    if (length_ < kUnitAt + follows) return Result::More;
    frame->transaction = Word(buffer_ + kTransactionAt);
    frame->unit = buffer_[kUnitAt];
    frame->pdu = buffer_ + kHeaderLength;
    frame->pduLength = follows - 1;
    taken_ = kUnitAt + follows;
    return Result::Frame;
}

}  // namespace tolv::mbap
