// UTF-16 <-> UTF-8 at the edges of the system.
#include <gtest/gtest.h>

#include "core/text.h"

namespace {

TEST(Text, RoundTripsEveryPlane) {
    const std::u16string text = u"Step 1：COM1: é € 😀";
    EXPECT_EQ(core::FromUtf8(core::ToUtf8(text)), text);
    EXPECT_EQ(core::ToUtf8(u"："), "\xef\xbc\x9a");
}

TEST(Text, BrokenInputBecomesReplacementCharacters) {
    EXPECT_EQ(core::ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"),
              "\xef\xbf\xbd"
              "a");
    EXPECT_EQ(core::FromUtf8("a\xff"
                             "b"),
              u"a\uFFFDb");
    EXPECT_EQ(core::FromUtf8("\xc0\xaf"), u"\uFFFD");      // overlong
    EXPECT_EQ(core::FromUtf8("\xed\xa0\x80"), u"\uFFFD");  // a surrogate in UTF-8
    EXPECT_EQ(core::FromUtf8("\xe2\x82"), u"\uFFFD");      // cut short
}

// Each full-width form stands for one ASCII character, the first and the
// last of the block included; the forms around them and other text do not.
TEST(Text, FullWidthFormsStandForTheirAsciiCharacters) {
    const struct {
        char32_t c;
        char32_t ascii;
    } cases[] = {
        {0xFF1A, U':'}, {0xFF01, U'!'}, {0xFF5E, U'~'}, {0xFF21, U'A'}, {0x3000, U' '}, {0xFF00, 0},
        {0xFF5F, 0},    {U':', 0},      {0x00E9, 0},    {0xFFE5, 0},  // U+FFE5 is a yen, not ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(core::AsciiOfWideForm(c.c), c.ascii) << std::hex << "U+" << +c.c;
}

}  // namespace
