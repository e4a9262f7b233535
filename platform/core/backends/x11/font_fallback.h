// font_fallback.h - text that the dialog font can draw.
//
// FLTK draws a label with one X font, and Xft does not fall back to other
// fonts glyph by glyph, so a character the dialog font lacks would show as
// an empty box.  The dialog's instructions use the full-width colon (U+FF1A),
// which the usual sans-serif fonts (DejaVu Sans) do not have.
//
// A label with such a character is drawn in runs (Runs, DrawRuns): each
// character the dialog font lacks in a second FLTK font, the one fontconfig
// picks close to the dialog font for that very character (WenQuanYi Micro
// Hei or Noto Sans CJK for the full-width colon).  FLTK opens and draws that
// font as it does any other.  Where no installed font has the character, a
// full-width form is drawn as the ASCII character it stands for
// (core::AsciiOfWideForm); buttons and message boxes, which keep to one
// font, do the same (Drawable).  The control's text itself stays as the
// program set it.
#ifndef X11_FONT_FALLBACK_H
#define X11_FONT_FALLBACK_H

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <FL/Enumerations.H>

#include "dialog_units.h"

struct _FcCharSet;

namespace x11 {

// A stretch of a label's text drawn in one FLTK face.
struct TextRun {
    Fl_Font face;
    std::string text;

    bool operator==(const TextRun&) const = default;
};

class FontFallback {
public:
    FontFallback() = default;
    ~FontFallback();
    FontFallback(const FontFallback&) = delete;
    FontFallback& operator=(const FontFallback&) = delete;

    // UTF-8 `text` as `font` alone can draw it.
    std::string Drawable(std::string_view text, const DialogFont& font);

    // `text` in runs of faces that have its characters; empty when `font`
    // draws all of it (or no other face has what it lacks), so that the
    // label is drawn as FLTK draws any label.
    std::vector<TextRun> Runs(std::string_view text, const DialogFont& font);

    // The face that draws `c` for `font`: the font's own, else the FLTK face
    // of the font fontconfig picks for `c`; nullopt when no installed font
    // has it.
    std::optional<Fl_Font> FaceFor(char32_t c, const DialogFont& font);

private:
    bool Has(Fl_Font face, char32_t c);
    Fl_Font FaceOfFamily(char style, const std::string& family);

    std::map<Fl_Font, _FcCharSet*> characters_;  // of the font fontconfig picks for a face
    std::map<std::pair<Fl_Font, char32_t>, std::optional<Fl_Font>> faceFor_;
    std::map<std::string, Fl_Font> faceOfName_;
    std::deque<std::string> faceNames_;  // FLTK keeps the pointers it is given
};

// Pure: `text` split into runs.  `faceFor(c)` is the face that draws `c`,
// or nullopt when none has it: then a full-width form goes into the `main`
// face as its ASCII equivalent, and any other character stays in `main`.
std::vector<TextRun> SplitIntoRuns(std::string_view text, Fl_Font main,
                                   const std::function<std::optional<Fl_Font>(char32_t)>& faceFor);

// Draws `runs` at `size` pixels into the box (x, y, w, h), broken into lines
// by the core's word wrap (core::WrapLines) measured in pixels: lines from
// the top as high as the label's `main` face makes them, aligned left,
// centred or right as `align` says, in the current colour.
void DrawRuns(const std::vector<TextRun>& runs, Fl_Font main, int size, int x, int y, int w, int h,
              Fl_Align align);

}  // namespace x11

#endif  // X11_FONT_FALLBACK_H
