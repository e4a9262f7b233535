// units_test.cpp - the X11 window system's pure parts: dialog units to
// pixels as the platform rounds them, the dialog font's stand-in, the
// glyphs taken from a fallback font, and the icon pixels' byte order.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include "dialog_units.h"
#include "fallback_glyphs.h"
#include "font_fallback.h"
#include "icon_images.h"

namespace {

struct Metrics {
    double letterWidth;  // the 52 letters A-Z a-z
    int height;
    int baseX, baseY;
};

void PrintTo(const Metrics& m, std::ostream* out) {
    *out << m.letterWidth << "/52 x " << m.height;
}

class BaseUnitsRounding : public ::testing::TestWithParam<Metrics> {};

TEST_P(BaseUnitsRounding, AverageWidthIsRoundedAsThePlatformDoes) {
    const x11::BaseUnits base = x11::BaseUnitsFromMetrics(GetParam().letterWidth, GetParam().height);
    EXPECT_EQ(base.x, GetParam().baseX);
    EXPECT_EQ(base.y, GetParam().baseY);
}

INSTANTIATE_TEST_SUITE_P(Fonts, BaseUnitsRounding,
                         ::testing::Values(Metrics{312.0, 13, 6, 13},  // 6.0 wide
                                           Metrics{337.9, 13, 6,
                                                   13},  // 6.49: the fraction of a pixel is dropped first
                                           Metrics{338.0, 13, 7, 13},  // 6.5 rounds up
                                           Metrics{359.0, 14, 7, 14},  // DejaVu Sans at 11 pixels
                                           Metrics{0.0, 0, 1, 1}));    // never a zero unit

struct Mapping {
    int baseX, baseY;
    int x, y, cx, cy;
    x11::PixelRect pixels;
};

void PrintTo(const Mapping& m, std::ostream* out) {
    *out << m.x << "," << m.y << " " << m.cx << "x" << m.cy << " on " << m.baseX << "x" << m.baseY;
}

class DialogUnitsToPixels : public ::testing::TestWithParam<Mapping> {};

TEST_P(DialogUnitsToPixels, EachCoordinateIsRoundedToTheNearestPixel) {
    const Mapping& m = GetParam();
    EXPECT_EQ(x11::ToPixels({m.baseX, m.baseY}, m.x, m.y, m.cx, m.cy), m.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Rects, DialogUnitsToPixels,
    ::testing::Values(Mapping{6, 13, 0, 0, 309, 169, {0, 0, 464, 275}},    // 463.5, 274.6
                      Mapping{7, 14, 0, 0, 309, 169, {0, 0, 541, 296}},    // 540.75, 295.75
                      Mapping{7, 14, 59, 52, 71, 12, {103, 91, 124, 21}},  // 103.25, 91, 124.25
                      Mapping{4, 8, 15, 14, 123, 28, {15, 14, 123, 28}},   // one pixel a unit
                      Mapping{6, 13, -3, -5, 1, 1, {-5, -8, 2, 2}}));      // halves away from zero

TEST(DialogFont, EightPointSystemIsAnElevenPixelSansSerif) {
    const x11::DialogFont font = x11::MapDialogFont(u"System", 8);
    EXPECT_EQ(font.face, FL_HELVETICA);
    EXPECT_EQ(font.size, 11);
    // No font in the template: the platform's 8 points.
    EXPECT_EQ(x11::MapDialogFont(u"", 0).size, 11);
    EXPECT_EQ(x11::MapDialogFont(u"Courier New", 10).face, FL_COURIER);
    EXPECT_EQ(x11::MapDialogFont(u"Courier New", 10).size, 13);
}

TEST(IconPixels, AarrggbbWordsBecomeRgbaBytes) {
    core::IconImage image;
    image.width = 2, image.height = 1;
    image.rgba = {0x80FF2010u, 0x00000000u};
    EXPECT_EQ(x11::ToRgbaBytes(image), (std::vector<std::uint8_t>{0xFF, 0x20, 0x10, 0x80, 0, 0, 0, 0}));
}

// A font that has no full-width forms but U+FF01.
bool HasOnlyWideExclamation(const void*, char32_t c) {
    return c < 0xFF00 || c == 0xFF01;
}

TEST(WideForms, OnlyTheOnesTheFontLacksBecomeAscii) {
    EXPECT_EQ(x11::ReplaceMissingWideForms("Step 1\xEF\xBC\x9A"
                                           "go",
                                           HasOnlyWideExclamation, nullptr),
              "Step 1:go");  // U+FF1A
    EXPECT_EQ(x11::ReplaceMissingWideForms("\xEF\xBC\x81", HasOnlyWideExclamation, nullptr),
              "\xEF\xBC\x81");  // U+FF01, which it has
    EXPECT_EQ(x11::ReplaceMissingWideForms("\xEF\xBD\x9E\xEF\xBD\x9F", HasOnlyWideExclamation, nullptr),
              "~\xEF\xBD\x9F");  // U+FF5E is the last
    EXPECT_EQ(x11::ReplaceMissingWideForms("Gr\xC3\xBC\xC3\x9F"
                                           "e",
                                           HasOnlyWideExclamation, nullptr),
              "Gr\xC3\xBC\xC3\x9F"
              "e");  // other text as it is
}

// A label's runs: what the dialog face lacks goes to the face that has it;
// with none, a full-width form becomes ASCII in the dialog face.
TEST(WideForms, RunsPutEachCharacterInAFaceThatHasIt) {
    const Fl_Font main = FL_HELVETICA, cjk = static_cast<Fl_Font>(FL_FREE_FONT);
    auto cjkHasWide = [&](char32_t c) -> std::optional<Fl_Font> {
        if (c < 0x80) return main;
        if (c == 0xFF1A) return cjk;
        return std::nullopt;
    };
    EXPECT_EQ(x11::SplitIntoRuns("Step 1\xEF\xBC\x9A"
                                 "go",
                                 main, cjkHasWide),
              (std::vector<x11::TextRun>{{main, "Step 1"}, {cjk, "\xEF\xBC\x9A"}, {main, "go"}}));
    EXPECT_EQ(x11::SplitIntoRuns("a\xEF\xBC\x81"
                                 "b\xC3\xBC",
                                 main, cjkHasWide),
              (std::vector<x11::TextRun>{{main, "a!b\xC3\xBC"}}));  // U+FF01 nowhere: '!'; others stay
}

// The family fontconfig picks for a sans-serif face that has `c`; empty
// when no installed font has it.
std::string FamilyWith(char32_t c) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string family;
    FcCharSet* has = nullptr;
    FcChar8* name = nullptr;
    if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetHasChar(has, c) && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
        family = reinterpret_cast<const char*>(name);
    }
    if (match) FcPatternDestroy(match);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return family;
}

// The full-width colon rendered from the font that has it advances a whole
// em at each size, as the font draws it; two of them twice that.
TEST(FallbackGlyphs, TheFullWidthColonAdvancesAnEm) {
    const std::string family = FamilyWith(0xFF1A);
    if (family.empty()) GTEST_SKIP() << "no installed font has U+FF1A";
    x11::FallbackGlyphs glyphs(family);
    for (int size : {11, 12, 16}) {
        EXPECT_EQ(glyphs.Advance(0xFF1A, size), size) << family << " at " << size;
        EXPECT_EQ(glyphs.Width("\xEF\xBC\x9A\xEF\xBC\x9A", size), 2 * size) << family << " at " << size;
    }
}

}  // namespace
