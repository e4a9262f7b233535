// hex_bytes.h - bytes and words as hexadecimal text, for the library's
// trace, the simulator's log and answers, and the tests' messages.
//
//   HexBytes(bytes, length)  "01 02 00 00 00 10 79 c6": two lower-case
//                            digits a byte, one space between
//   Hex32(value)             "0x0000a5c3": a 32-bit word, all eight digits
//   ParseHex32(text, &value) "a5c3", "0xA5C3": 1 to 8 digits with an
//                            optional 0x; false for anything else
//
// (The program's own text for a DI word, "0xa5c3", comes from its
// formatter; tests/support/hex_text.h is the tests' oracle for it.)
#ifndef TOLVSDK_HEX_BYTES_H
#define TOLVSDK_HEX_BYTES_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolv {

inline std::string HexBytes(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i != 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

inline std::string Hex32(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "0x00000000";
    for (int i = 9; i >= 2; --i, value >>= 4) text[i] = kDigits[value & 0xF];
    return text;
}

inline bool ParseHex32(std::string_view text, std::uint32_t* value) {
    if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") text.remove_prefix(2);
    if (text.empty() || text.size() > 8) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace tolv

#endif  // TOLVSDK_HEX_BYTES_H
