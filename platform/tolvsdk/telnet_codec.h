// telnet_codec.h - Telnet's framing of a data stream (RFC 854, with the
// COM Port Control option of RFC 2217), apart from any I/O.
#ifndef TOLVSDK_TELNET_CODEC_H
#define TOLVSDK_TELNET_CODEC_H

#include <cstddef>
#include <cstdint>

namespace tolv::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// COM Port Control's commands (client to server); the server's answer to
// each is the command plus kServerOffset.
namespace com {
inline constexpr std::uint8_t kSetBaud = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kOneStopBit = 1;
inline constexpr std::uint8_t kNoFlowControl = 1;
inline constexpr std::uint8_t kPurgeBoth = 3;
}  // namespace com

// Data bytes as they go out: every 0xFF doubled.  `out` has room for
// 2 * length; the length written.
std::size_t Escape(const std::uint8_t* data, std::size_t length, std::uint8_t* out);

// A subnegotiation of `option` with `value` (escaped), IAC SB ... IAC SE,
// in `out` (room for 5 + 2 * (1 + length)); the length written.
std::size_t Subnegotiation(std::uint8_t option, const std::uint8_t* value, std::size_t length,
                           std::uint8_t* out);

// What the decoder found besides data.
class Commands {
public:
    // WILL, WONT, DO or DONT `option`.
    virtual void Negotiation(std::uint8_t verb, std::uint8_t option) = 0;
    // IAC SB option value... IAC SE, unescaped; `length` counts the option.
    virtual void Subnegotiation(const std::uint8_t* bytes, std::size_t length) = 0;

protected:
    ~Commands() = default;
};

// Splits a received stream into data and commands, whatever the segments:
// a doubled 0xFF is one data byte, every command is taken out.  Its
// memory is bounded: a subnegotiation longer than it keeps is dropped.
class Decoder {
public:
    // Decodes `length` bytes: data to `data` (room for `length`), *dataLength
    // how many; commands to `commands` as they complete.
    void Take(const std::uint8_t* bytes, std::size_t length, std::uint8_t* data, std::size_t* dataLength,
              Commands& commands);

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t sub_[32];
    std::size_t subLength_ = 0;
    bool subTooLong_ = false;
};

}  // namespace tolv::telnet

#endif  // TOLVSDK_TELNET_CODEC_H
