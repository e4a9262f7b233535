// The text a result field shows for a DI word, worked out digit by digit so
// that tests and fuzzers check the program's own formatting against it:
// "0x" and lower-case hexadecimal digits, no leading zeros.
#ifndef HEX_TEXT_H
#define HEX_TEXT_H

#include <cstdint>
#include <string>

inline std::u16string HexText(std::uint32_t value) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string digits;
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return u"0x" + digits;
}

#endif  // HEX_TEXT_H
