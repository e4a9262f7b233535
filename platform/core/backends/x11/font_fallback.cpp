// font_fallback.cpp - text that the dialog font can draw.
#include "font_fallback.h"

#include <memory>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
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

// The fontconfig pattern of `family` in the style of FLTK's style letter
// (' ' regular, 'B' bold, 'I' italic, 'P' bold italic).
std::string PatternOf(char style, const std::string& family) {
    std::string pattern = family;
    if (style == 'B' || style == 'P') pattern += ":weight=bold";
    if (style == 'I' || style == 'P') pattern += ":slant=italic";
    return pattern;
}

bool IsWideForm(char32_t c) {
    return c >= kFirstWide && c <= kLastWide;
}

// Appends `text` in `face` to `runs`, joining it to the last run of that face.
void Append(std::vector<TextRun>& runs, Fl_Font face, std::string_view text,
            FallbackGlyphs* glyphs = nullptr) {
    if (!runs.empty() && runs.back().face == face) {
        runs.back().text += text;
    } else {
        runs.push_back({face, std::string(text), glyphs});
    }
}

// A word (or one space, or a line break) of a label, in its faces.
struct Piece {
    std::vector<TextRun> runs;
    int width = 0;
    bool space = false;
    bool newline = false;
};

std::vector<Piece> PiecesOf(const std::vector<TextRun>& runs, int size) {
    std::vector<Piece> pieces;
    Piece word;
    auto flush = [&] {
        if (!word.runs.empty()) pieces.push_back(std::move(word));
        word = Piece{};
    };
    for (const TextRun& run : runs) {
        if (!run.glyphs) fl_font(run.face, size);
        auto widthOf = [&](const char* text, int length) {
            return run.glyphs
                       ? run.glyphs->Width(std::string_view(text, static_cast<std::size_t>(length)), size)
                       : static_cast<int>(fl_width(text, length));
        };
        const char* p = run.text.data();
        const char* end = p + run.text.size();
        while (p < end) {
            int length = fl_utf8len1(*p);
            if (length < 1 || p + length > end) length = 1;
            const std::string_view c(p, static_cast<std::size_t>(length));
            if (c == " " || c == "\n") {
                flush();
                Piece gap;
                gap.space = c == " ";
                gap.newline = c == "\n";
                if (gap.space) gap.runs.push_back({run.face, " ", run.glyphs}), gap.width = widthOf(" ", 1);
                pieces.push_back(std::move(gap));
            } else {
                Append(word.runs, run.face, c, run.glyphs);
                word.width += widthOf(c.data(), length);
            }
            p += length;
        }
    }
    flush();
    return pieces;
}

// Breaks the pieces into lines at most `width` wide: at spaces, a word
// wider than a line on a line of its own.
std::vector<std::vector<const Piece*>> LinesOf(const std::vector<Piece>& pieces, int width) {
    std::vector<std::vector<const Piece*>> lines(1);
    int used = 0;
    for (const Piece& piece : pieces) {
        std::vector<const Piece*>& line = lines.back();
        if (piece.newline) {
            lines.emplace_back(), used = 0;
        } else if (piece.space) {
            if (!line.empty()) line.push_back(&piece), used += piece.width;
        } else if (used + piece.width <= width || line.empty()) {
            line.push_back(&piece), used += piece.width;
        } else {
            while (!line.empty() && line.back()->space) line.pop_back();
            lines.push_back({&piece}), used = piece.width;
        }
    }
    return lines;
}

}  // namespace

std::vector<TextRun> SplitIntoRuns(std::string_view text, Fl_Font main,
                                   const std::function<std::optional<Fl_Font>(char32_t)>& faceFor) {
    std::vector<TextRun> runs;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        int length = 1;
        const char32_t c = fl_utf8decode(p, end, &length);
        if (length < 1) length = 1;
        const std::optional<Fl_Font> face = faceFor(c);
        if (face) {
            Append(runs, *face, std::string_view(p, static_cast<std::size_t>(length)));
        } else if (IsWideForm(c)) {
            Append(runs, main, std::string(1, static_cast<char>(c - kWideOffset)));
        } else {
            Append(runs, main, std::string_view(p, static_cast<std::size_t>(length)));
        }
        p += length;
    }
    return runs;
}

void DrawRuns(const std::vector<TextRun>& runs, int size, int x, int y, int w, int h, Fl_Align align) {
    if (runs.empty()) return;
    // The lines are as high as the label's own face makes them.
    Fl_Font main = runs.front().face;
    for (const TextRun& run : runs) {
        if (!run.glyphs) {
            main = run.face;
            break;
        }
    }
    fl_font(main, size);
    const int lineHeight = fl_height();
    const int baseline = lineHeight - fl_descent();
    const std::vector<Piece> pieces = PiecesOf(runs, size);
    fl_push_clip(x, y, w, h);
    int top = y;
    for (const std::vector<const Piece*>& line : LinesOf(pieces, w)) {
        int width = 0;
        for (const Piece* piece : line) width += piece->width;
        int left = x;
        if (align & FL_ALIGN_RIGHT) left = x + w - width;
        if (!(align & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) left = x + (w - width) / 2;
        for (const Piece* piece : line) {
            for (const TextRun& run : piece->runs) {
                if (run.glyphs) {
                    run.glyphs->Draw(run.text, size, left, top + baseline);
                    left += run.glyphs->Width(run.text, size);
                    continue;
                }
                fl_font(run.face, size);
                fl_draw(run.text.c_str(), static_cast<int>(run.text.size()), left, top + baseline);
                left += static_cast<int>(fl_width(run.text.c_str(), static_cast<int>(run.text.size())));
            }
        }
        top += lineHeight;
    }
    fl_pop_clip();
}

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

std::vector<TextRun> FontFallback::Runs(std::string_view text, const DialogFont& font) {
    const FcCharSet* characters = CharactersOf(font.face);
    if (!characters) return {};
    bool mixed = false;
    std::vector<TextRun> runs = SplitIntoRuns(text, font.face, [&](char32_t c) -> std::optional<Fl_Font> {
        if (FcCharSetHasChar(characters, c)) return font.face;
        std::optional<Fl_Font> other = FaceWith(c, font);
        mixed = mixed || other.has_value();
        return other;
    });
    if (!mixed) return {};
    for (TextRun& run : runs) {
        if (run.face == font.face) continue;
        const auto glyphs = glyphsOf_.find(run.face);
        if (glyphs != glyphsOf_.end()) run.glyphs = glyphs->second.get();
    }
    return runs;
}

std::optional<Fl_Font> FontFallback::FaceWith(char32_t c, const DialogFont& font) {
    const auto key = std::make_pair(font.face, c);
    if (const auto known = faceWith_.find(key); known != faceWith_.end()) return known->second;
    std::optional<Fl_Font> face;
    const char* name = Fl::get_font(font.face);
    Pattern pattern(name && *name ? FcNameParse(reinterpret_cast<const FcChar8*>(name + 1)) : nullptr);
    FcCharSet* wanted = FcCharSetCreate();
    if (pattern && wanted && FcCharSetAddChar(wanted, c)) {
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
        FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
        FcCharSet* has = nullptr;
        FcChar8* family = nullptr;
        if (match && FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) == FcResultMatch &&
            FcCharSetHasChar(has, c) &&
            FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
            const std::string familyName(reinterpret_cast<const char*>(family));
            auto known = faceOfFamily_.find(familyName);
            if (known == faceOfFamily_.end()) {
                // FLTK's Xft names: a style letter (' ' regular), then the pattern.
                faceNames_.push_back(std::string(1, name[0]) + familyName);
                const auto next = static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(faceOfFamily_.size()));
                Fl::set_font(next, faceNames_.back().c_str());
                known = faceOfFamily_.emplace(familyName, next).first;
                glyphsOf_.emplace(next, std::make_unique<FallbackGlyphs>(PatternOf(name[0], familyName)));
            }
            face = known->second;
        }
    }
    if (wanted) FcCharSetDestroy(wanted);
    faceWith_.emplace(key, face);
    return face;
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
