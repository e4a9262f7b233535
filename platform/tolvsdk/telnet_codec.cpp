// telnet_codec.cpp - Telnet's framing of a data stream, apart from any I/O.
//
// On the way out every data byte 0xFF (IAC) is doubled, since an RTU frame
// may hold it.  On the way in the decoder is a small state machine, one
// byte at a time, so that a command split across segments is read the same
// as one that came whole:
//   Data    IAC -> Iac; anything else is data
//   Iac     IAC -> a data byte 0xFF; WILL/WONT/DO/DONT -> Option; SB -> Sub;
//           any other command (NOP, GA, ...) is dropped
//   Option  the option byte ends the negotiation
//   Sub     IAC -> SubIac; anything else is kept (up to the buffer)
//   SubIac  IAC -> a kept 0xFF; SE ends the subnegotiation; anything else
//           breaks it off, dropped
#include "telnet_codec.h"

namespace tolv::telnet {

std::size_t Escape(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        out[n++] = data[i];
        if (data[i] == kIac) out[n++] = kIac;
    }
    return n;
}

std::size_t Subnegotiation(std::uint8_t option, const std::uint8_t* value, std::size_t length,
                           std::uint8_t* out) {
    std::size_t n = 0;
    out[n++] = kIac;
    out[n++] = kSb;
    n += Escape(&option, 1, out + n);
    n += Escape(value, length, out + n);
    out[n++] = kIac;
    out[n++] = kSe;
    return n;
}

void Decoder::Take(const std::uint8_t* bytes, std::size_t length, std::uint8_t* data, std::size_t* dataLength,
                   Commands& commands) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
            case State::Data:
                if (byte == kIac)
                    state_ = State::Iac;
                else
                    data[n++] = byte;
                break;
            case State::Iac:
                state_ = State::Data;
                if (byte == kIac) {
                    data[n++] = byte;
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    state_ = State::Option;
                } else if (byte == kSb) {
                    subLength_ = 0;
                    subTooLong_ = false;
                    state_ = State::Sub;
                }
                break;
            case State::Option:
                commands.Negotiation(verb_, byte);
                state_ = State::Data;
                break;
            case State::Sub:
            case State::SubIac:
                if (state_ == State::Sub && byte == kIac) {
                    state_ = State::SubIac;
                    break;
                }
                if (state_ == State::SubIac && byte == kSe) {
                    if (!subTooLong_ && subLength_ > 0) commands.Subnegotiation(sub_, subLength_);
                    state_ = State::Data;
                    break;
                }
                if (state_ == State::SubIac && byte != kIac) {
                    state_ = State::Data;  // broken off
                    break;
                }
                state_ = State::Sub;
                if (subLength_ < sizeof sub_)
                    sub_[subLength_++] = byte;
                else
                    subTooLong_ = true;
                break;
        }
    }
    *dataLength = n;
}

}  // namespace tolv::telnet
