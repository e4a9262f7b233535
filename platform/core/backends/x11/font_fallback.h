// font_fallback.h - text that the dialog font can draw.
//
// FLTK draws a label with one X font, and Xft does not fall back to other
// fonts glyph by glyph, so a character the dialog font lacks would show as
// an empty box.  The dialog's instructions use the full-width colon (U+FF1A),
// which the usual sans-serif fonts (DejaVu Sans) do not have.  A full-width
// form that the font lacks is drawn as its compatibility equivalent, the
// ASCII character it stands for (Unicode's <wide> decomposition); the
// control's text itself stays as the program set it.
//
// A label can do better: where an installed font has the character
// (fontconfig finds one, e.g. WenQuanYi Micro Hei or Noto Sans CJK for the
// full-width colon), the label is drawn in runs, each in a face that has its
// characters (Runs, DrawRuns); the ASCII equivalent stays the last resort.
// A fallback face is never opened as an FLTK font: its few characters are
// rendered once and drawn from masks (fallback_glyphs.h), which keeps such a
// large font's tables out of memory.
#ifndef X11_FONT_FALLBACK_H
#define X11_FONT_FALLBACK_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <FL/Enumerations.H>

#include "dialog_units.h"
#include "fallback_glyphs.h"

struct _FcCharSet;

namespace x11 {

// A stretch of a label's text drawn in one face: FLTK's, or for a fallback
// face the glyphs rendered from it (FallbackGlyphs).
struct TextRun {
    Fl_Font face;
    std::string text;
    FallbackGlyphs* glyphs = nullptr;

    bool operator==(const TextRun&) const = default;
};

class FontFallback {
public:
    FontFallback() = default;
    ~FontFallback();
    FontFallback(const FontFallback&) = delete;
    FontFallback& operator=(const FontFallback&) = delete;

    // UTF-8 `text` as `font` can draw it.
    std::string Drawable(std::string_view text, const DialogFont& font);

    // `text` in runs of faces that have its characters; empty when `font`
    // draws all of it (or no other face has what it lacks), so that the
    // label is drawn as FLTK draws any label.
    std::vector<TextRun> Runs(std::string_view text, const DialogFont& font);

private:
    // A face of fontconfig's choice close to `font` that has `c`, made
    // known to FLTK; nullopt when no installed font has it.
    std::optional<Fl_Font> FaceWith(char32_t c, const DialogFont& font);

    // The characters of the font that fontconfig picks for `face`; null
    // when it cannot tell.
    const _FcCharSet* CharactersOf(Fl_Font face);

    std::map<Fl_Font, _FcCharSet*> characters_;
    std::map<std::pair<Fl_Font, char32_t>, std::optional<Fl_Font>> faceWith_;
    std::map<std::string, Fl_Font> faceOfFamily_;
    std::map<Fl_Font, std::unique_ptr<FallbackGlyphs>> glyphsOf_;
    std::deque<std::string> faceNames_;  // FLTK keeps the pointers it is given
};

// Pure: `text` split into runs.  `faceFor(c)` is the face that draws `c`,
// or nullopt when none has it: then a full-width form goes into the `main`
// face as its ASCII equivalent, and any other character stays in `main`.
std::vector<TextRun> SplitIntoRuns(std::string_view text, Fl_Font main,
                                   const std::function<std::optional<Fl_Font>(char32_t)>& faceFor);

// Draws `runs` at `size` pixels wrapped at spaces into the box (x, y, w, h),
// lines from the top, aligned left, centred or right as `align` says, in
// the current colour.
void DrawRuns(const std::vector<TextRun>& runs, int size, int x, int y, int w, int h, Fl_Align align);

// Pure: `text` with each full-width form U+FF01..U+FF5E for which `has`
// answers false replaced by its ASCII equivalent.
std::string ReplaceMissingWideForms(std::string_view text, bool (*has)(const void* context, char32_t c),
                                    const void* context);

}  // namespace x11

#endif  // X11_FONT_FALLBACK_H
