// core/text.h - conversions between the platform's UTF-16 text and the
// UTF-8 and UTF-32 of terminals, X11, toolkits and the host's files.
#ifndef CORE_TEXT_H
#define CORE_TEXT_H

#include <string>
#include <string_view>

namespace core {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

// Malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// One code point per element (UTF-32), for toolkits that keep text as
// wchar_t.  Unpaired surrogates become U+FFFD.
std::u32string ToUtf32(std::u16string_view text);

// Values that are no Unicode scalar (surrogates, beyond U+10FFFF) become U+FFFD.
std::u16string FromUtf32(std::u32string_view text);

// The ASCII character that the full-width form `c` stands for (Unicode's
// <wide> compatibility decomposition: U+FF01..U+FF5E are '!'..'~', the
// ideographic space U+3000 is ' '); 0 when `c` is no such form.  A window
// system whose terminal or font cannot show a full-width form shows this.
char32_t AsciiOfWideForm(char32_t c);

}  // namespace core

#endif  // CORE_TEXT_H
