// font_test.cpp - the fonts a label is drawn in, on an X server of the
// test's own: the dialog font draws what it has, the full-width colon comes
// from a second font that fontconfig picks for it and FLTK opens, a whole
// em wide as the window shows it; a button, which keeps to one font, shows
// the ASCII colon instead.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "dialog_units.h"
#include "font_fallback.h"
#include "x11_harness.h"

namespace {

constexpr const char* kColon = "\xEF\xBC\x9A";  // U+FF1A in UTF-8

class Fonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        server_ = new std::optional<x11test::XServer>(x11test::XServer::Start(&error));
        ASSERT_TRUE(*server_) << error;
        Display* display = XOpenDisplay((*server_)->Display().c_str());
        ASSERT_NE(display, nullptr) << (*server_)->Display();
        fl_open_display(display);
    }
    static void TearDownTestSuite() {
        if (fl_display) fl_close_display();
        delete server_;  // stops the X server
        server_ = nullptr;
    }

    x11::FontFallback fonts_;
    const x11::DialogFont font_ = x11::MapDialogFont(u"System", 8);

private:
    static std::optional<x11test::XServer>* server_;  // for the whole suite: FLTK keeps one display
};

std::optional<x11test::XServer>* Fonts::server_ = nullptr;

TEST_F(Fonts, TheDialogFontDrawsALabelItHasEveryCharacterOf) {
    EXPECT_TRUE(fonts_.Runs("Com Port", font_).empty());
    EXPECT_EQ(fonts_.FaceFor(U'S', font_), font_.face);
}

TEST_F(Fonts, TheFullWidthColonComesFromASecondFontAWholeEmWide) {
    const std::optional<Fl_Font> cjk = fonts_.FaceFor(0xFF1A, font_);
    ASSERT_TRUE(cjk) << "no installed font has U+FF1A (scripts/packages.txt: fonts-wqy-microhei)";
    EXPECT_NE(*cjk, font_.face);
    EXPECT_EQ(fonts_.Runs(std::string("Step 1") + kColon + "Select", font_),
              (std::vector<x11::TextRun>{{font_.face, "Step 1"}, {*cjk, kColon}, {font_.face, "Select"}}));
    for (int size : {font_.size, 12, 16}) {
        fl_font(*cjk, size);
        EXPECT_EQ(static_cast<int>(fl_width(kColon)), size) << Fl::get_font(*cjk) << " at " << size;
    }
    // The same face again for the same character, and for the next label.
    EXPECT_EQ(fonts_.FaceFor(0xFF1A, font_), cjk);
}

TEST_F(Fonts, TextInOneFontShowsTheAsciiColonWhereTheFontLacksTheWideOne) {
    EXPECT_EQ(fonts_.Drawable(std::string("Step 2") + kColon + "press", font_), "Step 2:press");
    EXPECT_EQ(fonts_.Drawable("Gr\xC3\xBC\xC3\x9F", font_), "Gr\xC3\xBC\xC3\x9F");
}

}  // namespace
