// font_fallback.cpp - text that the dialog font can draw.
#include "font_fallback.h"

#include <memory>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <fontconfig/fontconfig.h>

#include "core/text.h"

namespace x11 {
namespace {

// Splits text into runs of FLTK faces that can draw it, and wraps and paints such runs.
// FontFallback asks fontconfig which characters a face has and which font supplies a missing one,
// caches the answers, and registers the fonts it finds as FLTK faces. SplitIntoRuns turns those
// per-character answers into runs, replacing a full-width form by ASCII where no face is found.
// DrawRuns then cuts the runs into words, spaces and line breaks, arranges these into lines and
// draws each line with its alignment.
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

struct CharSetFree {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
using CharSet = std::unique_ptr<FcCharSet, CharSetFree>;

// The font fontconfig picks for FLTK's `face`, as FLTK's Xft fonts pick it:
// the face's name is a style letter (' ' regular, 'B' bold, 'I' italic,
// 'P' bold italic) and a fontconfig family.  With `c`, a font that has `c`
// comes first.  Null when the face has no name.
Pattern MatchOf(Fl_Font face, std::optional<char32_t> c) {
    const char* name = Fl::get_font(face);
    if (!name || !*name) return nullptr;
    // The style letter is skipped here and turned into weight and slant below, so "BDejaVu Sans"
    // asks for the family "DejaVu Sans" in bold.
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name + 1)));
    if (!pattern) return nullptr;
    if (name[0] == 'B' || name[0] == 'P') FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
    if (name[0] == 'I' || name[0] == 'P') FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ITALIC);
    if (c) {
        const CharSet wanted(FcCharSetCreate());
        if (!wanted || !FcCharSetAddChar(wanted.get(), *c)) return nullptr;
        // The pattern keeps its own hold on the set, so `wanted` may be released at the end of
        // this block.
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    }
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // fontconfig returns the nearest font even if it lacks `c`, so a non-null result does not
    // prove that the character is there; FaceFor checks that.
    return Pattern(FcFontMatch(nullptr, pattern.get(), &result));
}

// Appends `text` in `face` to `runs`, joining it to the last run of that face.
void Append(std::vector<TextRun>& runs, Fl_Font face, std::string_view text) {
    if (!runs.empty() && runs.back().face == face) {
        runs.back().text += text;
    } else {
        runs.push_back({face, std::string(text)});
    }
}

// The characters of a label's runs one by one: each with its bytes, its
// face and its width, for the core's word wrap.
struct Glyphs {
    std::u32string text;
    std::vector<std::string_view> bytes;
    std::vector<Fl_Font> faces;
    std::vector<int> widths;
};

Glyphs GlyphsOf(const std::vector<TextRun>& runs, int size) {
    Glyphs g;
    for (const TextRun& run : runs) {
        fl_font(run.face, size);
        const char* p = run.text.data();
        const char* end = p + run.text.size();
        while (p < end) {
            int length = 1;
            const char32_t c = fl_utf8decode(p, end, &length);
            if (length < 1) length = 1;
            g.text += c;
            g.bytes.emplace_back(p, static_cast<std::size_t>(length));
            g.faces.push_back(run.face);
            g.widths.push_back(static_cast<int>(fl_width(p, length)));
            p += length;
        }
    }
    return g;
}

// Draws the characters [begin, end) from `left` on `baseline`, each stretch
// of one face with one call.
void DrawLine(const Glyphs& g, std::size_t begin, std::size_t end, int size, int left, int baseline) {
    for (std::size_t i = begin; i < end;) {
        std::string stretch;
        const Fl_Font face = g.faces[i];
        for (; i < end && g.faces[i] == face; ++i) stretch += g.bytes[i];
        const int length = static_cast<int>(stretch.size());
        fl_font(face, size);
        fl_draw(stretch.c_str(), length, left, baseline);
        left += static_cast<int>(fl_width(stretch.c_str(), length));
    }
}

}  // namespace

// For "A：B", a second face for the colon gives three runs: "A" in `main`, the colon in that face,
// "B" in `main`. If `faceFor` gives nullopt for it, the result is the single run "A:B" in `main`.
std::vector<TextRun> SplitIntoRuns(std::string_view text, Fl_Font main,
                                   const std::function<std::optional<Fl_Font>(char32_t)>& faceFor) {
    std::vector<TextRun> runs;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        int length = 1;
        const char32_t c = fl_utf8decode(p, end, &length);
        if (length < 1) length = 1;
        const std::string_view character(p, static_cast<std::size_t>(length));
        if (const std::optional<Fl_Font> face = faceFor(c)) {
            Append(runs, *face, character);
        } else if (const char32_t ascii = core::AsciiOfWideForm(c)) {
            Append(runs, main, std::string(1, static_cast<char>(ascii)));
        } else {
            Append(runs, main, character);
        }
        p += length;
    }
    return runs;
}

void DrawRuns(const std::vector<TextRun>& runs, Fl_Font main, int size, int x, int y, int w, int h,
              Fl_Align align) {
    if (runs.empty()) return;
    // The lines are as high as the label's own face makes them.
    fl_font(main, size);
    const int lineHeight = fl_height();
    const int baseline = lineHeight - fl_descent();
    const Glyphs g = GlyphsOf(runs, size);
    fl_push_clip(x, y, w, h);
    int top = y;
    for (const core::TextLine& line :
         core::WrapLines(g.text, w, [&](std::size_t i) { return g.widths[i]; })) {
        int width = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) width += g.widths[i];
        int left = x;
        if (align & FL_ALIGN_RIGHT) left = x + w - width;
        if (!(align & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) left = x + (w - width) / 2;
        DrawLine(g, line.begin, line.end, size, left, top + baseline);
        top += lineHeight;
    }
    fl_pop_clip();
}

FontFallback::~FontFallback() {
    for (auto& [face, characters] : characters_) {
        // The set is null for a face whose characters fontconfig could not tell.
        if (characters) FcCharSetDestroy(characters);
    }
}

std::string FontFallback::Drawable(std::string_view text, const DialogFont& font) {
    const std::vector<TextRun> runs =
        SplitIntoRuns(text, font.face, [&](char32_t c) -> std::optional<Fl_Font> {
            // No other face is ever offered, so all the text lands in the label's own face and
            // there is at most one run, the one returned.
            if (Has(font.face, c)) return font.face;
            return std::nullopt;
        });
    return runs.empty() ? std::string() : runs.front().text;
}

std::vector<TextRun> FontFallback::Runs(std::string_view text, const DialogFont& font) {
    std::vector<TextRun> runs = SplitIntoRuns(text, font.face, [&](char32_t c) { return FaceFor(c, font); });
    // ASCII substitutions made in that single run are not handed back with the empty result;
    // Drawable gives the text that contains them.
    if (runs.size() == 1 && runs.front().face == font.face) return {};
    return runs;
}

std::optional<Fl_Font> FontFallback::FaceFor(char32_t c, const DialogFont& font) {
    if (Has(font.face, c)) return font.face;
    const auto key = std::make_pair(font.face, c);
    // A stored nullopt counts as known, so a character that no font has is searched for only once
    // per face.
    if (const auto known = faceFor_.find(key); known != faceFor_.end()) return known->second;
    std::optional<Fl_Font> face;
    const Pattern match = MatchOf(font.face, c);
    FcCharSet* has = nullptr;
    FcChar8* family = nullptr;
    if (match && FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetHasChar(has, c) && FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
        // A match exists only if the face has a name, so its style letter can be read here.
        // Passing it on keeps the fallback bold or italic like the label. `family` points into
        // `match` and is copied by the call.
        face = FaceOfFamily(Fl::get_font(font.face)[0], reinterpret_cast<const char*>(family));
    }
    faceFor_.emplace(key, face);
    return face;
}

bool FontFallback::Has(Fl_Font face, char32_t c) {
    auto known = characters_.find(face);
    if (known == characters_.end()) {
        FcCharSet* characters = nullptr;
        const Pattern match = MatchOf(face, std::nullopt);
        if (FcCharSet* found = nullptr;
            match && FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &found) == FcResultMatch) {
            // `found` belongs to `match`, which ends with this block; the copy is what the cache
            // keeps and the destructor releases.
            characters = FcCharSetCopy(found);
        }
        known = characters_.emplace(face, characters).first;
    }
    // A face whose characters fontconfig cannot tell draws all it is given.
    return !known->second || FcCharSetHasChar(known->second, c);
}

// The FLTK face for `family` in `style`, made known to FLTK the first time:
// FLTK opens it through Xft when a run in it is drawn.
Fl_Font FontFallback::FaceOfFamily(char style, const std::string& family) {
    std::string name = std::string(1, style) + family;
    if (const auto known = faceOfName_.find(name); known != faceOfName_.end()) return known->second;
    // Faces are numbered upwards from FL_FREE_FONT in order of first use: the first name gets
    // FL_FREE_FONT, the second FL_FREE_FONT + 1. Entries must therefore never be removed from
    // faceOfName_.
    const auto face = static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(faceOfName_.size()));
    // The name is stored before FLTK sees it, because FLTK keeps the pointer. A deque leaves its
    // elements in place when it grows at the end, where a vector would move them. This object has
    // to outlive the use of its faces.
    faceNames_.push_back(std::move(name));
    Fl::set_font(face, faceNames_.back().c_str());
    faceOfName_.emplace(faceNames_.back(), face);
    return face;
}

}  // namespace x11
