// fallback_glyphs.cpp - the few characters a label takes from a fallback font.
#include "fallback_glyphs.h"

#include <cmath>
#include <memory>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/extensions/Xrender.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace x11 {
namespace {

// Renders single characters of one fontconfig font into alpha masks with FreeType and composites
// them onto FLTK's current drawing surface with XRender. Measuring and drawing both go through
// GlyphOf, which calls Render for a new size and character and keeps the result in glyphs_, so the
// font file is open only during that call. Draw uploads a mask to the X server the first time it
// paints the glyph and stores the picture in the cached entry. The destructor gives those server
// objects back.
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// Reads the first value of the property; a missing or wrongly typed one gives `otherwise`, so each
// caller states its own default.
bool BoolOf(FcPattern* p, const char* object, bool otherwise) {
    FcBool value = FcFalse;
    return FcPatternGetBool(p, object, 0, &value) == FcResultMatch ? value != FcFalse : otherwise;
}

int IntOf(FcPattern* p, const char* object, int otherwise) {
    int value = 0;
    return FcPatternGetInteger(p, object, 0, &value) == FcResultMatch ? value : otherwise;
}

// FreeType's load flags for the font's fontconfig settings, as Xft sets them.
FT_Int32 LoadFlags(FcPattern* match, bool antialias) {
    FT_Int32 flags = FT_LOAD_DEFAULT;
    // A font without a hint style counts as fully hinted, and one without FC_HINTING as hinted;
    // either setting can turn hinting off below.
    const int hintStyle = IntOf(match, FC_HINT_STYLE, FC_HINT_FULL);
    if (!BoolOf(match, FC_HINTING, true) || hintStyle == FC_HINT_NONE) flags |= FT_LOAD_NO_HINTING;
    if (antialias) {
        if (hintStyle == FC_HINT_SLIGHT) flags |= FT_LOAD_TARGET_LIGHT;
    } else {
        // Without antialiasing the outline is hinted for one-bit output, matching the
        // FT_RENDER_MODE_MONO that Render asks for.
        flags |= FT_LOAD_TARGET_MONO;
    }
    if (antialias && !BoolOf(match, FC_EMBEDDED_BITMAP, true)) flags |= FT_LOAD_NO_BITMAP;
    if (BoolOf(match, FC_AUTOHINT, false)) flags |= FT_LOAD_FORCE_AUTOHINT;
    return flags;
}

}  // namespace

FallbackGlyphs::~FallbackGlyphs() {
    // Once the display is closed the server has already dropped the pictures and pixmaps, and
    // there is no connection left to free them through.
    if (!fl_display) return;
    for (auto& [key, glyph] : glyphs_) {
        // Both ids stay 0 for a glyph that was only measured or has an empty mask, such as a
        // space.
        if (glyph.picture) XRenderFreePicture(fl_display, glyph.picture);
        if (glyph.pixmap) XFreePixmap(fl_display, glyph.pixmap);
    }
}

// Each failure returns the glyph as far as it got: before the character is rendered that is all
// zeros, which advances the pen by nothing and draws nothing.
FallbackGlyphs::Glyph FallbackGlyphs::Render(const std::string& pattern, char32_t c, int size) {
    Glyph glyph;
    Pattern wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())));
    if (!wanted) return glyph;
    // The size must be in the pattern before the substitutions, so that fontconfig rules that
    // depend on size apply and the match is made for it.
    FcPatternAddDouble(wanted.get(), FC_PIXEL_SIZE, size);
    FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, wanted.get(), &result));
    // The string belongs to `match`, which therefore has to live until FT_New_Face has opened the
    // file.
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return glyph;
    // A font collection holds several faces in one file; the index selects the matched one.
    const int index = IntOf(match.get(), FC_INDEX, 0);
    const bool antialias = BoolOf(match.get(), FC_ANTIALIAS, true);
    double pixels = size;
    // The matched font may carry a pixel size of its own; when it has none, `pixels` keeps the
    // requested size.
    FcPatternGetDouble(match.get(), FC_PIXEL_SIZE, 0, &pixels);

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return glyph;
    FT_Face face = nullptr;
    if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) == 0) {
        // FreeType takes sizes in 1/64 point, and a resolution of 0 means 72 dpi, where a point is
        // a pixel: 13 pixels become 832.
        const auto em = static_cast<FT_F26Dot6>(pixels * 64.0);
        if (FT_Set_Char_Size(face, em, em, 0, 0) == 0 &&
            FT_Load_Char(face, c, LoadFlags(match.get(), antialias)) == 0 &&
            FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            // The advance is in 1/64 pixel, and adding 32 rounds it to the nearest pixel: 864
            // (13.5 pixels) gives 896 >> 6 = 14.
            glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = static_cast<int>(bitmap.width);
            glyph.height = static_cast<int>(bitmap.rows);
            // The slot's bitmap is freed with the face, so the mask is copied into a tightly
            // packed array of one byte per pixel.
            glyph.alpha.resize(static_cast<std::size_t>(glyph.width) *
                               static_cast<std::size_t>(glyph.height));
            for (int y = 0; y < glyph.height; ++y) {
                // Rows are `pitch` bytes apart, which can be more than the width needs because of
                // padding.
                const unsigned char* row = bitmap.buffer + y * bitmap.pitch;
                for (int x = 0; x < glyph.width; ++x) {
                    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
                    // A mono bitmap packs eight pixels in a byte, leftmost in the highest bit: x =
                    // 10 is bit 5 of row[1]. It becomes 0 or 0xFF, so Draw treats both kinds
                    // alike.
                    const unsigned char value = mono ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 0xFF : 0) : row[x];
                    glyph.alpha[static_cast<std::size_t>(y * glyph.width + x)] = value;
                }
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyph;
}

FallbackGlyphs::Glyph& FallbackGlyphs::GlyphOf(char32_t c, int size) {
    const auto key = std::make_pair(size, c);
    // A failed render is stored too, so it is not tried again. The returned reference stays valid
    // while other glyphs are added, because a map does not move its entries, and Draw writes the
    // server ids through it.
    auto known = glyphs_.find(key);
    if (known == glyphs_.end()) known = glyphs_.emplace(key, Render(pattern_, c, size)).first;
    return known->second;
}

int FallbackGlyphs::Advance(char32_t c, int size) {
    return GlyphOf(c, size).advance;
}

// Adds up the same whole-pixel advances that Draw moves the pen by, so the measured and the drawn
// width agree.
int FallbackGlyphs::Width(std::string_view text, int size) {
    int width = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        int length = 1;
        const char32_t c = fl_utf8decode(p, end, &length);
        width += Advance(c, size);
        // The step is at least one byte, so the loop ends whatever the bytes are.
        p += length < 1 ? 1 : length;
    }
    return width;
}

// Needs a current FLTK drawing surface, since it paints into fl_window with the colour and clip
// set at that moment. `x` is the pen position and moves on by each glyph's advance.
void FallbackGlyphs::Draw(std::string_view text, int size, int x, int baseline) {
    Display* display = fl_display;
    XRenderPictFormat* format = XRenderFindVisualFormat(display, fl_visual->visual);
    XRenderPictFormat* alphaFormat = XRenderFindStandardFormat(display, PictStandardA8);
    // Nothing has been created yet, so this return has nothing to free.
    if (!format || !alphaFormat) return;
    const Picture target = XRenderCreatePicture(display, fl_window, format, 0, nullptr);
    // A new picture knows nothing of FLTK's clip, so it is copied over; a null region means no
    // clipping.
    if (const Fl_Region clip = fl_clip_region()) XRenderSetPictureClipRegion(display, target, clip);
    uchar r = 0, g = 0, b = 0;
    Fl::get_color(fl_color(), r, g, b);
    // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535 and 0 stays 0.
    const XRenderColor colour{static_cast<unsigned short>(r * 257), static_cast<unsigned short>(g * 257),
                              static_cast<unsigned short>(b * 257), 0xFFFF};
    const Picture ink = XRenderCreateSolidFill(display, &colour);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        int length = 1;
        const char32_t c = fl_utf8decode(p, end, &length);
        p += length < 1 ? 1 : length;
        Glyph& glyph = GlyphOf(c, size);
        if (glyph.width > 0 && glyph.height > 0) {
            if (!glyph.picture) {
                // The mask goes to the server once, as Xft's glyph sets do.
                glyph.pixmap = XCreatePixmap(display, fl_window, static_cast<unsigned>(glyph.width),
                                             static_cast<unsigned>(glyph.height), 8);
                // Rows are padded to a multiple of four bytes, as the 32-bit pad given to
                // XCreateImage demands: a width of 13 gives a stride of 16.
                const int stride = (glyph.width + 3) & ~3;
                std::vector<char> rows(static_cast<std::size_t>(stride * glyph.height));
                for (int y = 0; y < glyph.height; ++y) {
                    for (int xi = 0; xi < glyph.width; ++xi) {
                        rows[static_cast<std::size_t>(y * stride + xi)] =
                            static_cast<char>(glyph.alpha[static_cast<std::size_t>(y * glyph.width + xi)]);
                    }
                }
                XImage* image = XCreateImage(display, fl_visual->visual, 8, ZPixmap, 0, rows.data(),
                                             static_cast<unsigned>(glyph.width),
                                             static_cast<unsigned>(glyph.height), 32, stride);
                const GC gc = XCreateGC(display, glyph.pixmap, 0, nullptr);
                XPutImage(display, glyph.pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(glyph.width),
                          static_cast<unsigned>(glyph.height));
                XFreeGC(display, gc);
                // XDestroyImage would otherwise free the buffer, which the vector owns.
                image->data = nullptr;  // the rows are ours
                XDestroyImage(image);
                glyph.picture = XRenderCreatePicture(display, glyph.pixmap, alphaFormat, 0, nullptr);
                // From here on the server's copy is used; width, height and offsets stay, as each
                // composite needs them.
                glyph.alpha = {};
            }
            // The solid ink is painted through the mask. `top` counts upwards and window rows
            // downwards, so with the baseline at 20 and a top of 11 the mask starts at row 9.
            XRenderComposite(display, PictOpOver, ink, glyph.picture, target, 0, 0, 0, 0, x + glyph.left,
                             baseline - glyph.top, static_cast<unsigned>(glyph.width),
                             static_cast<unsigned>(glyph.height));
        }
        x += glyph.advance;
    }
    XRenderFreePicture(display, ink);
    XRenderFreePicture(display, target);
}

}  // namespace x11
