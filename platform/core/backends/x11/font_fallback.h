// font_fallback.h - text that the dialog font can draw.
//
// FLTK draws a label with one X font, and Xft does not fall back to other
// fonts glyph by glyph, so a character the dialog font lacks would show as
// an empty box.  The dialog's instructions use the full-width colon (U+FF1A),
// which the usual sans-serif fonts (DejaVu Sans) do not have.  A full-width
// form that the font lacks is drawn as its compatibility equivalent, the
// ASCII character it stands for (Unicode's <wide> decomposition); the
// control's text itself stays as the program set it.
#ifndef X11_FONT_FALLBACK_H
#define X11_FONT_FALLBACK_H

#include <map>
#include <string>
#include <string_view>

#include "dialog_units.h"

struct _FcCharSet;

namespace x11 {

class FontFallback {
public:
    FontFallback() = default;
    ~FontFallback();
    FontFallback(const FontFallback&) = delete;
    FontFallback& operator=(const FontFallback&) = delete;

    // UTF-8 `text` as `font` can draw it.
    std::string Drawable(std::string_view text, const DialogFont& font);

private:
    // The characters of the font that fontconfig picks for `face`; null
    // when it cannot tell.
    const _FcCharSet* CharactersOf(Fl_Font face);

    std::map<Fl_Font, _FcCharSet*> characters_;
};

// Pure: `text` with each full-width form U+FF01..U+FF5E for which `has`
// answers false replaced by its ASCII equivalent.
std::string ReplaceMissingWideForms(std::string_view text, bool (*has)(const void* context, char32_t c),
                                    const void* context);

}  // namespace x11

#endif  // X11_FONT_FALLBACK_H
