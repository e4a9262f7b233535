// The conversions and measures of text_cells.h.
#include "text_cells.h"

#include <climits>
#include <cwchar>

#include "core/text.h"

namespace terminal {
namespace {

// wcwidth() gives -1 for an unprintable character, counted here as 1; a width of 0, as for a
// combining mark, stays 0.
int CharWidth(wchar_t c) {
    const int w = ::wcwidth(c);
    return w < 0 ? 1 : w;
}

// Splits one paragraph (no line breaks) into words and the spaces between.
std::vector<std::wstring> Words(std::wstring_view paragraph) {
    // Only U+0020 separates words, and a run of spaces yields no empty words, so WrapParagraph
    // puts back a single space. Tabs and other blanks stay inside their word.
    std::vector<std::wstring> words;
    std::wstring word;
    for (wchar_t c : paragraph) {
        if (c == L' ') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value; clearing it makes the next word start
            // empty.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Appends the lines of one paragraph to `lines`.
void WrapParagraph(std::wstring_view paragraph, int width, std::vector<std::wstring>& lines) {
    std::wstring line;
    int lineWidth = 0;
    auto flush = [&] {
        lines.push_back(std::move(line));
        line.clear();
        lineWidth = 0;
    };
    for (const std::wstring& word : Words(paragraph)) {
        const int wordWidth = TextWidth(word);
        // The 1 is the joining space. At width 10, a line of 5 columns takes a word of 4 (5 + 1 +
        // 4 = 10), while a word of 5 starts a new line.
        if (!line.empty() && lineWidth + 1 + wordWidth <= width) {
            line += L' ';
            line += word;
            lineWidth += 1 + wordWidth;
            continue;
        }
        if (!line.empty()) flush();
        if (wordWidth <= width) {
            line = word;
            lineWidth = wordWidth;
            continue;
        }
        // A word wider than the line: cut it where the columns run out.
        for (wchar_t c : word) {
            const int w = CharWidth(c);
            // At width 4, "abcdef" becomes "abcd" and an open "ef", which the next word may still
            // join. The test for an empty line lets a two-column character through at width 1
            // without pushing a blank line first.
            if (lineWidth + w > width && !line.empty()) flush();
            line += c;
            lineWidth += w;
        }
    }
    if (!line.empty() || lines.empty()) flush();
}

bool Encodable(wchar_t c) {
    if (c < 0x80) return true;
    char bytes[MB_LEN_MAX];
    // A fresh conversion state for each character keeps one failed conversion from affecting the
    // next.
    std::mbstate_t state{};
    return std::wcrtomb(bytes, c, &state) != static_cast<std::size_t>(-1);
}

wchar_t PlainFallback(wchar_t c) {
    const char32_t ascii = core::AsciiOfWideForm(static_cast<char32_t>(c));
    return ascii ? static_cast<wchar_t>(ascii) : L'?';
}

}  // namespace

// Replaces characters one for one, but their column widths may change, so measure and wrap the
// result, not the original.
std::wstring Shown(std::u16string_view text) {
    std::wstring shown = ToWide(text);
    for (wchar_t& c : shown) {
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
    std::vector<std::wstring> lines;
    // Without this return the loop would produce one blank line for an empty text.
    if (text.empty()) return lines;
    if (width < 1) width = 1;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(L'\n', start);
        std::wstring_view paragraph =
            text.substr(start, end == std::wstring_view::npos ? text.npos : end - start);
        // For "a\r\nb" the first paragraph is cut as "a\r"; dropping the carriage return keeps it
        // out of the width and off the screen.
        if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
        WrapParagraph(paragraph, width, lines);
        if (end == std::wstring_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace terminal
