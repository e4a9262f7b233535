// mbap_framer.cpp - MBAP headers off the requests, onto the replies.
#include "mbap_framer.h"

#include <tolvsdk/mbap_layout.h>
#include <tolvsdk/rtu_crc.h>

namespace sim {
namespace {

namespace mbap = tolv::mbap;

// The header's length field counts the unit id and at least a function code.
constexpr std::size_t kShortestFollowing = 2;
// Unit id plus the longest PDU; Next holds a request's length field to it, Carry a reply without
// its CRC.
constexpr std::size_t kLongestFollowing = 1 + mbap::kLongestPdu;

// High byte first: 0x01 0x02 gives 258. The caller makes sure that at + 1 lies inside the vector.
std::size_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]);
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

void MbapFramer::Feed(const std::uint8_t* bytes, std::size_t length, Clock::time_point) {
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

bool MbapFramer::Next(Clock::time_point, std::vector<std::uint8_t>* frame, std::string* dropped) {
    dropped->clear();
    if (buffer_.size() < mbap::kHeaderLength) return false;
    const std::size_t follows = Word(buffer_, mbap::kLengthAt);
    // Checked before the wait for the body, so a senseless length is dropped at once and never
    // waited for.
    if (Word(buffer_, mbap::kProtocolAt) != mbap::kProtocolId || follows < kShortestFollowing ||
        follows > kLongestFollowing) {
        *dropped = "not an MBAP header, " + std::to_string(buffer_.size()) + " bytes";
        buffer_.clear();
        return false;
    }
    // The length field counts from the unit id on: a read request with length 6 makes 12 bytes in
    // the stream and an 8-byte RTU frame.
    const std::size_t total = mbap::kUnitAt + follows;
    // The partial request stays buffered, with nothing reported as dropped, until a later Feed
    // completes it.
    if (buffer_.size() < total) return false;
    transaction_ = static_cast<std::uint16_t>(Word(buffer_, mbap::kTransactionAt));
    frame->assign(buffer_.begin() + mbap::kUnitAt, buffer_.begin() + total);
    frame->resize(frame->size() + 2);
    tolv::rtu::AppendCrc(frame->data(), follows);
    // Only this request goes; one glued behind it is left for the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + total);
    return true;
}

std::vector<std::uint8_t> MbapFramer::Carry(std::vector<std::uint8_t> reply) const {
    // The size test comes first, since size() - 2 is unsigned and would wrap for a shorter reply.
    if (reply.size() < 4 || reply.size() - 2 > kLongestFollowing ||
        !tolv::rtu::CrcMatches(reply.data(), reply.size()))
        return reply;
    const std::size_t follows = reply.size() - 2;
    std::vector<std::uint8_t> carried(mbap::kUnitAt + follows);
    PutWord(carried, mbap::kTransactionAt, transaction_);
    PutWord(carried, mbap::kProtocolAt, mbap::kProtocolId);
    PutWord(carried, mbap::kLengthAt, follows);
    std::copy(reply.begin(), reply.end() - 2, carried.begin() + mbap::kUnitAt);
    return carried;
}

}  // namespace sim
