// font_fallback.cpp - text that the dialog font can draw.
#include "font_fallback.h"

#include <memory>

#include <FL/Fl.H>
#include <FL/fl_utf8.h>
#include <fontconfig/fontconfig.h>

namespace x11 {
namespace {

constexpr char32_t kFirstWide = 0xFF01, kLastWide = 0xFF5E;  // U+FF01 is '!' (0x21) made wide
constexpr char32_t kWideOffset = 0xFF01 - 0x21;

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

bool HasInCharSet(const void* context, char32_t c) {
    return FcCharSetHasChar(static_cast<const FcCharSet*>(context), c) != 0;
}

}  // namespace

std::string ReplaceMissingWideForms(std::string_view text, bool (*has)(const void* context, char32_t c),
                                    const void* context) {
    std::string out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        int length = 1;
        const char32_t c = fl_utf8decode(p, end, &length);
        if (length < 1) length = 1;
        if (c >= kFirstWide && c <= kLastWide && !has(context, c)) {
            out += static_cast<char>(c - kWideOffset);
        } else {
            out.append(p, static_cast<std::size_t>(length));
        }
        p += length;
    }
    return out;
}

FontFallback::~FontFallback() {
    for (auto& [face, characters] : characters_) {
        if (characters) FcCharSetDestroy(characters);
    }
}

std::string FontFallback::Drawable(std::string_view text, const DialogFont& font) {
    const FcCharSet* characters = CharactersOf(font.face);
    if (!characters) return std::string(text);
    return ReplaceMissingWideForms(text, HasInCharSet, characters);
}

const FcCharSet* FontFallback::CharactersOf(Fl_Font face) {
    if (const auto known = characters_.find(face); known != characters_.end()) return known->second;
    FcCharSet* characters = nullptr;
    // FLTK's Xft font names are fontconfig patterns after a style letter.
    const char* name = Fl::get_font(face);
    if (name && *name) {
        Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name + 1)));
        FcResult result = FcResultNoMatch;
        if (pattern) {
            FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
            FcDefaultSubstitute(pattern.get());
        }
        Pattern match(pattern ? FcFontMatch(nullptr, pattern.get(), &result) : nullptr);
        FcCharSet* found = nullptr;
        if (match && FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &found) == FcResultMatch) {
            characters = FcCharSetCopy(found);
        }
    }
    characters_.emplace(face, characters);
    return characters;
}

}  // namespace x11
