// units_test.cpp - the X11 window system's pure parts: dialog units to
// pixels as the platform rounds them, the dialog font's stand-in, a
// label's runs of faces, and the icon pixels' byte order.
#include <gtest/gtest.h>

#include "dialog_units.h"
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

// A label's runs: what the dialog face lacks goes to the face that has it;
// with none, a full-width form becomes ASCII in the dialog face and any
// other character stays as it is.  Here the dialog face has ASCII and
// U+FF01, a CJK face U+FF1A, and no face U+FF1B or U+FF5E.
TEST(WideForms, RunsPutEachCharacterInAFaceThatHasIt) {
    const Fl_Font main = FL_HELVETICA, cjk = static_cast<Fl_Font>(FL_FREE_FONT);
    auto faceFor = [&](char32_t c) -> std::optional<Fl_Font> {
        if (c < 0x80 || c == 0xFF01) return main;
        if (c == 0xFF1A) return cjk;
        return std::nullopt;
    };
    const struct {
        const char* text;
        std::vector<x11::TextRun> runs;
    } cases[] = {
        {"Step 1\xEF\xBC\x9Ago", {{main, "Step 1"}, {cjk, "\xEF\xBC\x9A"}, {main, "go"}}},  // U+FF1A
        {"\xEF\xBC\x9A\xEF\xBC\x9A", {{cjk, "\xEF\xBC\x9A\xEF\xBC\x9A"}}},                  // one run
        {"a\xEF\xBC\x9B", {{main, "a;"}}},                                                  // U+FF1B nowhere
        {"\xEF\xBD\x9E\xEF\xBD\x9F", {{main, "~\xEF\xBD\x9F"}}},  // U+FF5E is the last
        {"\xEF\xBC\x81", {{main, "\xEF\xBC\x81"}}},               // the face has U+FF01
        {"Gr\xC3\xBC\xC3\x9F", {{main, "Gr\xC3\xBC\xC3\x9F"}}},   // other text as it is
    };
    for (const auto& c : cases) EXPECT_EQ(x11::SplitIntoRuns(c.text, main, faceFor), c.runs) << c.text;
}

}  // namespace
