// UTF-16 <-> UTF-8 conversion for the backends and the host, and the
// ASCII forms of the full-width characters.
#include "core/text.h"

namespace core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// U+FF01..U+FF5E are the ASCII characters '!'..'~' made full-width.
constexpr char32_t kFirstWideForm = 0xFF01, kLastWideForm = 0xFF5E;
// The offset is 0xFF01 - 0x21 = 0xFEE0, so U+FF21 less the offset is 'A'.
constexpr char32_t kWideFormOffset = kFirstWideForm - U'!';
constexpr char32_t kIdeographicSpace = 0x3000;

// Expects a valid code point, which ToUtf32 guarantees. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Both callers replace surrogates and values above 0x10FFFF first. U+1F600 less 0x10000 is 0xF600;
// its upper ten bits give D83D and its lower ten DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// Decodes one UTF-8 sequence at text[i]; advances i past it.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    // Stepping past the lead byte before any check means each call consumes input, so the loop in
    // FromUtf8 ends even on malformed text.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed: E2 41 yields a replacement character
        // and then 'A'.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    // The smallest code point allowed for each count of continuation bytes. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return kReplacement;
    return cp;
}

}  // namespace

std::u32string ToUtf32(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A pair is joined only when both halves are present. A lone half becomes the replacement
        // character and the unit after it is still read on its own.
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out += 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else {
            out += (IsHigh(c) || IsLow(c)) ? kReplacement : char32_t(c);
        }
    }
    return out;
}

std::u16string FromUtf32(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t cp : text)
        AppendUtf16(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) ? kReplacement : cp);
    return out;
}

// Going through UTF-32 joins surrogate pairs first; encoding the units singly would give two
// invalid three-byte sequences.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : ToUtf32(text)) AppendUtf8(out, cp);
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // The loop has no increment because DecodeUtf8 advances i.
    for (std::size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i));
    return out;
}

// Returns 0 for a character that is not a wide form, plain ASCII included.
char32_t AsciiOfWideForm(char32_t c) {
    if (c >= kFirstWideForm && c <= kLastWideForm) return c - kWideFormOffset;
    if (c == kIdeographicSpace) return U' ';
    return 0;
}

}  // namespace core
