// core/text.h - conversions between the platform's UTF-16 text and the
// UTF-8 and UTF-32 of terminals, X11, toolkits and the host's files, and
// the word wrap every window system draws labels and message boxes with.
#ifndef CORE_TEXT_H
#define CORE_TEXT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// One line of a wrapped text: its characters [begin, end).
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const TextLine&) const = default;
};

// Breaks `text` into lines at most `width` wide, where `widthOf(i)` is the
// width of character text[i] in the window system's measure (terminal
// columns, pixels).  A line breaks at spaces where it can, and inside a
// word only when the word alone is wider than a line (a line then holds as
// many of its characters as fit, at least one).  The spaces a line breaks
// at, and those that start a paragraph, belong to no line; spaces between
// words on a line stay as they are.  The text's own line breaks ("\n",
// "\r\n") end a paragraph, and an empty paragraph is an empty line.  An
// empty text is no lines.
std::vector<TextLine> WrapLines(std::u32string_view text, int width,
                                const std::function<int(std::size_t)>& widthOf);

}  // namespace core

#endif  // CORE_TEXT_H
