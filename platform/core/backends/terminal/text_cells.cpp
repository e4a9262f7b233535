// The conversions and measures of text_cells.h.
#include "text_cells.h"

#include <cwchar>

namespace terminal {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int CharWidth(wchar_t c) {
    const int w = ::wcwidth(c);
    return w < 0 ? 1 : w;
}

// Splits one paragraph (no line breaks) into words and the spaces between.
std::vector<std::wstring> Words(std::wstring_view paragraph) {
    std::vector<std::wstring> words;
    std::wstring word;
    for (wchar_t c : paragraph) {
        if (c == L' ') {
            if (!word.empty()) words.push_back(std::move(word));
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
            if (lineWidth + w > width && !line.empty()) flush();
            line += c;
            lineWidth += w;
        }
    }
    if (!line.empty() || lines.empty()) flush();
}

}  // namespace

std::wstring ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out += kReplacement;
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::u16string FromWide(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) c = kReplacement;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

int TextWidth(std::wstring_view text) {
    int width = 0;
    for (wchar_t c : text) width += CharWidth(c);
    return width;
}

std::vector<std::wstring> WrapText(std::wstring_view text, int width) {
    std::vector<std::wstring> lines;
    if (text.empty()) return lines;
    if (width < 1) width = 1;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(L'\n', start);
        std::wstring_view paragraph = text.substr(start, end == std::wstring_view::npos ? text.npos : end - start);
        if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
        WrapParagraph(paragraph, width, lines);
        if (end == std::wstring_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace terminal
