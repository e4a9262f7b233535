// framer.cpp - request framing by function code, with the gap as fallback.
#include "framer.h"

#include <algorithm>

#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

namespace sim {
namespace {

// The shortest frame: unit, function code and the two CRC bytes.  A shorter
// run between two gaps is line noise, even when its last two bytes happen
// to be the CRC of the first.
constexpr std::size_t kMinFrameLength = 4;

// A gap this long ends a frame whose length the function code does not
// fix; far longer than 3.5 characters, since a pty or a network keeps no
// timing and a busy machine can split one write.
constexpr std::chrono::microseconds kMinGap{20000};

}  // namespace

std::chrono::microseconds FrameGap(int baud) {
    return std::max(kMinGap, tolv::timing::FrameSilence(baud));
}

int RequestLength(const std::uint8_t* bytes, std::size_t available) {
    if (available < 2) return 0;
    switch (bytes[1]) {
        case 0x01:  // read coils
        case 0x02:  // read discrete inputs
        case 0x03:  // read holding registers
        case 0x04:  // read input registers
        case 0x05:  // write single coil
        case 0x06:  // write single register
        case 0x08:  // diagnostics
            return 8;
        case 0x07:  // read exception status
        case 0x0B:  // comm event counter
        case 0x0C:  // comm event log
        case 0x11:  // report server id
            return 4;
        case 0x0F:  // write multiple coils
        case 0x10:  // write multiple registers
            return available < 7 ? 0 : 9 + bytes[6];
        case 0x16:  // mask write register
            return 10;
        case 0x17:  // read/write multiple registers
            return available < 11 ? 0 : 13 + bytes[10];
        default:
            return -1;
    }
}

void Framer::Feed(const std::uint8_t* bytes, std::size_t length, Clock::time_point now) {
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    lastByte_ = now;
}

Clock::time_point Framer::Deadline() const {
    return buffer_.empty() ? Clock::time_point::max() : lastByte_ + gap_;
}

bool Framer::Next(Clock::time_point now, std::vector<std::uint8_t>* frame, std::string* dropped) {
    dropped->clear();
    if (buffer_.empty()) return false;
    int length = RequestLength(buffer_.data(), buffer_.size());
    bool gapSeen = now >= lastByte_ + gap_;
    if (length < 0 && gapSeen) length = static_cast<int>(buffer_.size());
    if (length <= 0 || buffer_.size() < static_cast<std::size_t>(length) ||
        buffer_.size() < kMinFrameLength) {
        if (gapSeen) {
            *dropped = "incomplete frame of " + std::to_string(buffer_.size()) + " bytes";
            buffer_.clear();
        }
        return false;
    }
    if (!tolv::rtu::CrcMatches(buffer_.data(), length)) {
        *dropped = "bad CRC, " + std::to_string(buffer_.size()) + " bytes";
        buffer_.clear();
        return false;
    }
    frame->assign(buffer_.begin(), buffer_.begin() + length);
    buffer_.erase(buffer_.begin(), buffer_.begin() + length);
    return true;
}

}  // namespace sim
