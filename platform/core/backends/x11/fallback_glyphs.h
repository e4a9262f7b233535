// fallback_glyphs.h - the few characters a label takes from a fallback font.
//
// A font that has what the dialog font lacks (a CJK font for the full-width
// colon) is large: opened as an Xft font it keeps the file mapped and
// tables for every one of its tens of thousands of glyphs, over a megabyte
// for the one or two characters a label needs from it.  FallbackGlyphs
// instead renders each needed character once, with FreeType, the way Xft
// would (fontconfig's antialiasing and hinting for the font), keeps the
// alpha masks and closes the font again; it draws them with XRender, as
// Xft draws its glyphs, in FLTK's current colour and clip.
//
// Interface: Advance(c, size) is the pen's advance in pixels, Draw(text,
// size, x, baseline) draws UTF-8 text at the pen position; both render a
// character at a size the first time it is asked for.
#ifndef X11_FALLBACK_GLYPHS_H
#define X11_FALLBACK_GLYPHS_H

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace x11 {

class FallbackGlyphs {
public:
    // The glyphs of the font fontconfig picks for `pattern` (a fontconfig
    // name such as "WenQuanYi Micro Hei").
    explicit FallbackGlyphs(std::string pattern) : pattern_(std::move(pattern)) {}
    ~FallbackGlyphs();
    FallbackGlyphs(const FallbackGlyphs&) = delete;
    FallbackGlyphs& operator=(const FallbackGlyphs&) = delete;

    int Advance(char32_t c, int size);
    int Width(std::string_view text, int size);
    void Draw(std::string_view text, int size, int x, int baseline);

private:
    struct Glyph {
        int advance = 0;
        int left = 0, top = 0;  // the mask's offset from the pen, up from the baseline
        int width = 0, height = 0;
        std::vector<unsigned char> alpha;  // width * height, rows top down
        unsigned long picture = 0;         // the mask on the X server, made on first draw
        unsigned long pixmap = 0;
    };

    Glyph& GlyphOf(char32_t c, int size);
    static Glyph Render(const std::string& pattern, char32_t c, int size);

    std::string pattern_;
    std::map<std::pair<int, char32_t>, Glyph> glyphs_;
};

}  // namespace x11

#endif  // X11_FALLBACK_GLYPHS_H
