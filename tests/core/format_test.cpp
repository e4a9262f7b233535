// Number parsing and formatting with the platform's meanings.
#include <gtest/gtest.h>
#include "core/text.h"
#include <strsafe.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace {

// A text and the number _wtol must read from its start.
struct Wtol {
    std::u16string text;
    LONG value;
};

// GoogleTest finds this overload by argument type and uses it to show a failing case as readable
// UTF-8 text.
void PrintTo(const Wtol& w, std::ostream* os) {
    *os << ::testing::PrintToString(core::ToUtf8(w.text)) << " -> " << w.value;
}

class WtolTest : public ::testing::TestWithParam<Wtol> {};

// White space is skipped, one sign is accepted, and digits count up to the first other character:
// "12ab34" gives 12, while "--1" gives 0 because no digit follows the first sign.
TEST_P(WtolTest, ParsesTheLeadingNumber) {
    EXPECT_EQ(_wtol(GetParam().text.c_str()), GetParam().value);
}

// Numbers outside 32 bits stop at the nearest limit, so 2147483648 gives 2147483647. The lower
// limit is written as -2147483647 - 1 because 2147483648 doesn't fit in an int.
INSTANTIATE_TEST_SUITE_P(Texts, WtolTest,
                         ::testing::Values(Wtol{u"", 0}, Wtol{u"0", 0}, Wtol{u"123", 123},
                                           Wtol{u"  \t\n\v\f\r42", 42}, Wtol{u"-17", -17}, Wtol{u"+17", 17},
                                           Wtol{u"--1", 0}, Wtol{u"+-1", 0}, Wtol{u"12ab34", 12},
                                           Wtol{u"x12", 0}, Wtol{u"0x1f", 0}, Wtol{u"007", 7},
                                           Wtol{u"\u00a0"
                                                u"5",
                                                0},         // no-break space is not white space
                                           Wtol{u"２", 0},  // full-width digits are not digits
                                           Wtol{u"2147483647", 2147483647}, Wtol{u"2147483648", 2147483647},
                                           Wtol{u"-2147483648", -2147483647 - 1},
                                           Wtol{u"-2147483649", -2147483647 - 1},
                                           Wtol{u"123456789012345678901234567890", 2147483647}));

TEST(WtolNull, GivesZero) {
    EXPECT_EQ(_wtol(nullptr), 0);
}

// The largest value shows that %lx reads 32 bits even where the host's long has 64. The result
// counts characters without the terminator.
TEST(Wsprintf, LongMeans32BitsAndHexIsLowerCaseUnpadded) {
    WCHAR buf[32];
    const struct {
        DWORD value;
        const char16_t* text;
    } cases[] = {{0, u"0x0"}, {0xff, u"0xff"}, {0x1000, u"0x1000"}, {0xffffffffu, u"0xffffffff"}};
    for (const auto& c : cases) {
        const int n = wsprintfW(buf, u"0x%lx", c.value);
        EXPECT_EQ(std::u16string(buf), c.text);
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.text).size()));
    }
}

// Directives the program never writes print nothing and take no argument,
// so the ones after them still find theirs.
TEST(Wsprintf, OtherDirectivesPrintNothing) {
    WCHAR buf[32];
    // %u and %% print nothing. In %5d the directive ends at the 5, so the d is printed as plain
    // text. 0xab is therefore still there for %lx, and "|d||ab" has 6 characters.
    EXPECT_EQ(wsprintfW(buf, u"%u|%5d|%%|%lx", 0xabu), 6);
    EXPECT_EQ(std::u16string(buf), u"|d||ab");
}

TEST(Wsprintf, StopsAtThePlatformLimitOf1024Characters) {
    std::u16string big(2000, u'a');
    // Longer than the limit, so the filler after the terminator at index 1024 can show a write too
    // far.
    std::u16string buf(1100, u'#');
    EXPECT_EQ(wsprintfW(buf.data(), u"%ls", big.c_str()), 1024);
    EXPECT_EQ(buf[1024], u'\0');
    EXPECT_EQ(buf[1025], u'#');
}

// size is the capacity the function is told, not the real buffer's, which is larger so that
// overruns can be seen.
struct Bounded {
    std::size_t size;
    const char16_t* port;
    int baud;
    HRESULT result;
    const char* text;
};

void PrintTo(const Bounded& b, std::ostream* os) {
    *os << "size " << b.size << ", \"" << core::ToUtf8(b.port) << "\", " << b.baud;
}

class StringCchPrintfATest : public ::testing::TestWithParam<Bounded> {};

// The result must tell a cut text from one that just fits: with size 20, "123456789,123456789"
// fills all 19 places and gives S_OK, while one more digit leaves the same text but gives the
// error.
TEST_P(StringCchPrintfATest, NeverWritesPastTheBufferAndSaysWhenTextWasCut) {
    const Bounded& b = GetParam();
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(StringCchPrintfA(buf, b.size, "%ls,%d", b.port, b.baud), b.result);
    EXPECT_STREQ(buf, b.text);
    // With size 5, bytes 5 to 39 must keep the filler.
    for (std::size_t i = b.size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Connections, StringCchPrintfATest,
                         ::testing::Values(Bounded{20, u"COM1:", 9600, S_OK, "COM1:,9600"},
                                           Bounded{20, u"123456789", 123456789, S_OK, "123456789,123456789"},
                                           Bounded{20, u"123456789", 1234567890,
                                                   STRSAFE_E_INSUFFICIENT_BUFFER, "123456789,123456789"},
                                           Bounded{20, u"123456789", -2147483647 - 1,
                                                   STRSAFE_E_INSUFFICIENT_BUFFER, "123456789,-21474836"},
                                           Bounded{5, u"COM1:", 9600, STRSAFE_E_INSUFFICIENT_BUFFER, "COM1"},
                                           Bounded{1, u"COM1:", 9600, STRSAFE_E_INSUFFICIENT_BUFFER, ""},
                                           Bounded{20, u"ü€😀x", 1, S_OK,
                                                   "???x,1"}));  // one '?' per character with no narrow form

// A size of 0 has no room for a terminator, so the byte must stay untouched. A null buffer is
// refused whatever size is given.
TEST(StringCchPrintfA, RefusesAnEmptyBuffer) {
    char c = '#';
    EXPECT_EQ(StringCchPrintfA(&c, 0, "x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(c, '#');
    EXPECT_EQ(StringCchPrintfA(nullptr, 4, "x"), STRSAFE_E_INVALID_PARAMETER);
}

// Only the wide argument is converted; bytes above 0x7F in the format itself are copied as they
// are, not turned into '?'.
TEST(StringCchPrintfA, NarrowTextPassesThroughUnchanged) {
    char buf[32];
    EXPECT_EQ(StringCchPrintfA(buf, sizeof buf, "a\xc3\xa9=%ls", u"wide"), S_OK);
    EXPECT_STREQ(buf, "a\xc3\xa9=wide");
}

}  // namespace
