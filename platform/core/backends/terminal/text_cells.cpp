// The conversions and measures of text_cells.h.
#include "text_cells.h"

#include <climits>
#include <cwchar>

#include "core/text.h"

namespace terminal {
namespace {

int CharWidth(wchar_t c) {
    const int w = ::wcwidth(c);
    // wcwidth() gives -1 for an unprintable character, and adding that would shorten the sum; a
    // width of 0, as for a combining mark, is kept.
    return w < 0 ? 1 : w;
}

bool Encodable(wchar_t c) {
    if (c < 0x80) return true;
    char bytes[MB_LEN_MAX];
    // A fresh state for each character, so a failed conversion cannot affect the next one.
    std::mbstate_t state{};
    return std::wcrtomb(bytes, c, &state) != static_cast<std::size_t>(-1);
}

wchar_t PlainFallback(wchar_t c) {
    const char32_t ascii = core::AsciiOfWideForm(static_cast<char32_t>(c));
    // Zero from the core means there is no ASCII counterpart.
    return ascii ? static_cast<wchar_t>(ascii) : L'?';
}

}  // namespace

std::wstring Shown(std::u16string_view text) {
    std::wstring shown = ToWide(text);
    for (wchar_t& c : shown) {
        // One character replaces one, so the length stays but the width can shrink: a full-width
        // colon goes from two columns to one.
        if (!Encodable(c)) c = PlainFallback(c);
    }
    return shown;
}

std::wstring ToWide(std::u16string_view text) {
    const std::u32string wide = core::ToUtf32(text);
    return std::wstring(wide.begin(), wide.end());
}

std::u16string FromWide(std::wstring_view text) {
    std::u32string wide;
    wide.reserve(text.size());
    for (wchar_t w : text) wide += static_cast<char32_t>(w);
    return core::FromUtf32(wide);
}

int TextWidth(std::wstring_view text) {
    int width = 0;
    for (wchar_t c : text) width += CharWidth(c);
    return width;
}

std::vector<std::wstring> WrapText(std::wstring_view text, int width) {
    // Copied one for one, so an index into `characters` also fits `text`, as the width callback
    // and substr() need.
    const std::u32string characters(text.begin(), text.end());
    std::vector<std::wstring> lines;
    for (const core::TextLine& line :
         core::WrapLines(characters, width, [&](std::size_t i) { return CharWidth(text[i]); })) {
        // `end` is exclusive: begin 3 and end 7 take 4 characters.
        lines.emplace_back(text.substr(line.begin, line.end - line.begin));
    }
    return lines;
}

}  // namespace terminal
