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

// The word wrap, one column a character but the full-width colon's two.
TEST(Text, WrapBreaksAtSpacesAndCutsOnlyWordsWiderThanALine) {
    const struct {
        std::u32string text;
        int width;
        std::vector<std::u32string> lines;
    } cases[] = {
        {U"", 5, {}},
        {U"Total DI Channels", 9, {U"Total DI", U"Channels"}},
        {U"Total DI Channels", 17, {U"Total DI Channels"}},
        {U"abcdefghij k", 4, {U"abcd", U"efgh", U"ij k"}},
        {U"Step 2\uFF1Apress", 7, {U"Step", U"2\uFF1Apres", U"s"}},
        {U"a  b", 9, {U"a  b"}},                     // spaces inside a line stay
        {U"a  b", 2, {U"a", U"b"}},                  // the spaces at a break go
        {U"  a", 5, {U"a"}},                         // and those that start a paragraph
        {U"a\r\n\nb\n", 9, {U"a", U"", U"b", U""}},  // line breaks kept, empty lines too
        {U"ab", 0, {U"a", U"b"}},                    // a line holds at least one character
    };
    for (const auto& c : cases) {
        const auto widthOf = [&](std::size_t i) { return c.text[i] == U'\uFF1A' ? 2 : 1; };
        std::vector<std::u32string> lines;
        for (const core::TextLine& line : core::WrapLines(c.text, c.width, widthOf)) {
            lines.push_back(c.text.substr(line.begin, line.end - line.begin));
        }
        EXPECT_EQ(lines, c.lines) << core::ToUtf8(core::FromUtf32(c.text)) << " at " << c.width;
    }
}

}  // namespace
