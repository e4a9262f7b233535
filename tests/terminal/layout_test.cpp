// The terminal layout without a terminal: the program's own dialog from its
// compiled resources, and the rules on small templates made here.
#include <gtest/gtest.h>

#include <clocale>

#include "keys.h"
#include "layout.h"
#include "text_cells.h"
#include "wintypes.h"

namespace terminal {
namespace {

// Checks how dialog templates become terminal cells: the layout and its repairs, the window's
// place on the screen, text wrapping and conversion, and the key mapping. The program's own dialog
// is held to exact cells, so moving a control in its template means changing numbers here; small
// templates built by Control() and Dialog() single out one rule at a time. Sizes in templates are
// dialog units, which the expected values turn into cells at 4 units a column and 8 a row. Layout
// tests get a UTF-8 locale from their fixture, as character widths depend on it.
constexpr std::uint32_t kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP;
constexpr std::uint32_t kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr std::uint32_t kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Widths are the locale's: a UTF-8 one, as on an operator's terminal.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

// A missing or unreadable resource gives an empty template, so the tests fail on their own checks,
// a wrong control count or a control not found, instead of dereferencing nothing.
core::DialogTemplate ProgramDialog() {
    const core::ResourceFile& file = core::ProgramResources();
    const core::Resource* r = file.Find(core::ResourceId::Number(RT_DIALOG), core::ResourceId::Number(102));
    if (!r) return {};
    return core::ParseDialogTemplate(r->data).value_or(core::DialogTemplate{});
}

// The position and size are in dialog units. The id keeps its default, as the tests on these
// templates find controls by index.
core::ControlTemplate Control(core::ControlKind kind, std::uint32_t style, int x, int y, int cx, int cy,
                              std::u16string text = {}) {
    core::ControlTemplate c;
    c.kind = kind;
    c.style = style;
    c.x = x, c.y = y, c.cx = cx, c.cy = cy;
    c.text = std::move(text);
    return c;
}

// The default 200 by 100 units is 50 columns by about 12 rows, which leaves free cells for
// controls to grow into.
core::DialogTemplate Dialog(std::vector<core::ControlTemplate> controls, int cx = 200, int cy = 100) {
    core::DialogTemplate d;
    d.cx = cx, d.cy = cy;
    d.controls = std::move(controls);
    return d;
}

// Puts one space between lines, so a label cut inside a word gains a space and no longer equals
// its text.
std::wstring Joined(const std::vector<std::wstring>& lines) {
    std::wstring all;
    for (const std::wstring& l : lines) all += (all.empty() ? L"" : L" ") + l;
    return all;
}

TEST_F(LayoutTest, TheProgramsDialogIs77By21CellsAndEveryTextShowsWithoutOverlap) {
    const core::DialogTemplate dialog = ProgramDialog();
    // Fatal, because the loop below uses each placed control's index to look into dialog.controls.
    ASSERT_EQ(dialog.controls.size(), 18u);
    const Layout layout = LayOut(dialog);

    EXPECT_EQ(layout.width, 77);
    EXPECT_EQ(layout.height, 21);
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(layout.problems.empty()) << layout.problems.front();
    ASSERT_EQ(layout.controls.size(), 18u);
    for (const PlacedControl& p : layout.controls) {
        const CellRect f = p.Footprint();
        EXPECT_GE(f.col, 0);
        EXPECT_GE(f.row, 0);
        EXPECT_LE(f.Right(), layout.width);
        EXPECT_LE(f.Bottom(), layout.height);
        for (const PlacedControl& q : layout.controls) {
            // Controls are told apart by address, which works because both loops take references
            // into the same vector; copies would make a control collide with itself.
            if (&p != &q) {
                EXPECT_FALSE(f.Overlaps(q.Footprint())) << p.index << " and " << q.index;
            }
        }
        const std::wstring text = ToWide(dialog.controls[p.index].text);
        if (p.look == Look::Label) {
            EXPECT_LE(static_cast<int>(p.lines.size()), p.box.height) << p.index;
            for (const std::wstring& line : p.lines) EXPECT_LE(TextWidth(line), p.box.width) << p.index;
            // Wrapping drops only the spaces it breaks at.
            EXPECT_EQ(Joined(p.lines), text) << p.index;
        }
        if (p.look == Look::Button) {
            // A button needs two columns beyond its caption.
            EXPECT_GE(p.box.width, TextWidth(text) + 2) << p.index;
        }
    }
}

// Where the template puts things: a few anchors, in cells of the client area.
TEST_F(LayoutTest, TheProgramsControlsSitWhereTheTemplatePutsThem) {
    const core::DialogTemplate dialog = ProgramDialog();
    const Layout layout = LayOut(dialog);
    // Labels share the id -1, so they are found by id and text together; other controls need only
    // their id. The first match wins.
    auto boxOf = [&](int id, const std::u16string& text = {}) {
        for (const PlacedControl& p : layout.controls) {
            const core::ControlTemplate& c = dialog.controls[p.index];
            if (c.id == id && (text.empty() || c.text == text)) return p.box;
        }
        // A fatal assertion cannot be used in a lambda that returns a value. This records the
        // failure and hands back an empty box, so the remaining cases still run.
        ADD_FAILURE() << "no control " << id;
        return CellRect{};
    };
    struct Case {
        int id;
        std::u16string text;
        int col, row;
    };
    const Case cases[] = {
        {-1, u"Com Port", 4, 7},   {1000, {}, 15, 7},
        {-1, u"Baud rate", 4, 10}, {1002, {}, 14, 10},
        {1001, {}, 14, 14},        {-1, u"Address", 3, 14},
        {1004, {}, 55, 7},         {1007, {}, 39, 17},
        {1008, {}, 57, 17},        {-1, u"DI Value(HEX)", 39, 6},
    };
    for (const Case& c : cases) {
        const CellRect box = boxOf(c.id, c.text);
        EXPECT_EQ(box.col, c.col) << c.id;
        EXPECT_EQ(box.row, c.row) << c.id;
    }
    // The Baud rate box stands above the Address box, though it comes after it.
    EXPECT_LT(boxOf(1002).row, boxOf(1001).row);
}

TEST_F(LayoutTest, ALabelTooSmallForItsTextGrowsDownThenRightIntoFreeCells) {
    struct Case {
        const char* name;
        std::vector<core::ControlTemplate> controls;
        CellRect expected;
    };
    // The label box of 40 by 8 units is 10 columns by 1 row. Wrapped at 10 columns the text takes
    // three lines, "one two", "three four" and "five six", hence the height of 3. With an edit box
    // in the row below, the label can't grow down, so it keeps one row and widens to 27.
    const std::u16string text = u"one two three four five six";  // 27 columns
    const Case cases[] = {
        {"grows down", {Control(core::ControlKind::Static, kLabel, 0, 0, 40, 8, text)}, {0, 0, 10, 3}},
        {"a box below it: grows right",
         {Control(core::ControlKind::Static, kLabel, 0, 0, 40, 8, text),
          Control(core::ControlKind::Edit, kEdit, 0, 8, 40, 8)},
         {0, 0, 27, 1}},
    };
    for (const Case& c : cases) {
        const Layout layout = LayOut(Dialog(c.controls));
        EXPECT_EQ(layout.controls[0].box, c.expected) << c.name;
        EXPECT_TRUE(layout.problems.empty()) << c.name;
    }
}

TEST_F(LayoutTest, AButtonGrowsToShowItsWholeCaption) {
    const Layout layout =
        LayOut(Dialog({Control(core::ControlKind::Button, kButton, 40, 40, 20, 14, u"Clear DI latch")}));
    // The template gives 20 units, 5 columns; the caption has 14 columns, and two more make 16.
    EXPECT_EQ(layout.controls[0].box.width, 16);
    EXPECT_TRUE(layout.problems.empty());
}

TEST_F(LayoutTest, WhatCannotBeMendedIsReported) {
    // Two buttons side by side with no room, in a dialog as small as they are.
    const Layout layout =
        LayOut(Dialog({Control(core::ControlKind::Button, kButton, 0, 0, 12, 8, u"A long caption"),
                       Control(core::ControlKind::Button, kButton, 12, 0, 12, 8, u"Another one")},
                      24, 8));
    // Each button has 3 columns, but the captions need 16 and 13, and the whole dialog is only 6
    // columns wide.
    EXPECT_FALSE(layout.problems.empty());
}

TEST_F(LayoutTest, AShadowThatWouldTouchANeighbourIsLeftOff) {
    const Layout layout = LayOut(Dialog({Control(core::ControlKind::Edit, kEdit, 0, 0, 40, 8),
                                         Control(core::ControlKind::Edit, kEdit, 40, 0, 40, 8)}));
    // The first box fills columns 0 to 9 and its neighbour starts at column 10, just where a
    // shadow would fall. The second box has free cells to its right and keeps its shadow.
    EXPECT_FALSE(layout.controls[0].shadow);
    EXPECT_TRUE(layout.controls[1].shadow);
    EXPECT_TRUE(layout.problems.empty());
}

TEST_F(LayoutTest, TheWindowIsCentredOrAtItsTemplatePositionOrDoesNotFit) {
    // 309 by 169 units come to 77 by 21 whole cells; the expected window, with its frame, is 79 by
    // 24.
    core::DialogTemplate dialog = Dialog({}, 309, 169);
    dialog.x = 8, dialog.y = 16;
    const Layout layout = LayOut(dialog);
    struct Case {
        bool centred;
        int columns, rows;
        WindowPlace expected;
    };
    // Places count from 1. Centred on 120 by 40, the window starts at column (120 - 79) / 2 + 1 =
    // 21 and row (40 - 24) / 2 + 1 = 9. From the template, 8 and 16 units are two cells each,
    // giving 3, 3; on 80 by 24 that would run off the screen, so it is pulled back to 2, 1. One
    // column or one row too few and it does not fit.
    const Case cases[] = {
        {true, 80, 24, {1, 1, 79, 24, true}},   {true, 120, 40, {21, 9, 79, 24, true}},
        {false, 120, 40, {3, 3, 79, 24, true}}, {false, 80, 24, {2, 1, 79, 24, true}},
        {true, 78, 24, {1, 1, 79, 24, false}},  {true, 80, 23, {1, 1, 79, 24, false}},
    };
    for (const Case& c : cases) {
        const WindowPlace place = PlaceWindow(dialog, layout, c.centred, c.columns, c.rows);
        EXPECT_EQ(place.fits, c.expected.fits) << c.columns << "x" << c.rows;
        EXPECT_EQ(place.width, c.expected.width);
        EXPECT_EQ(place.height, c.expected.height);
        // The position is checked only for a window that fits; the size is checked either way,
        // since the message about a small terminal quotes it.
        if (place.fits) {
            EXPECT_EQ(place.col, c.expected.col) << c.columns << "x" << c.rows;
            EXPECT_EQ(place.row, c.expected.row) << c.columns << "x" << c.rows;
        }
    }
    EXPECT_EQ(TooSmallText(PlaceWindow(dialog, layout, true, 60, 20), 60, 20),
              "Terminal too small: needs 79x24, has 60x20");
}

TEST_F(LayoutTest, WrappingBreaksAtSpacesAndCutsOnlyWordsWiderThanALine) {
    struct Case {
        std::wstring text;
        int width;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {L"", 5, {}},
        {L"Total DI Channels", 9, {L"Total DI", L"Channels"}},
        {L"abcdefghij", 4, {L"abcd", L"efgh", L"ij"}},
        {L"Step 2\uFF1Apress", 7, {L"Step", L"2\uFF1Apres", L"s"}},  // the colon is two columns wide
        {L"a\nb c", 9, {L"a", L"b c"}},
        {L"a  b", 9, {L"a  b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.lines) << c.width;
}

TEST_F(LayoutTest, Utf16TextCrossesToTheTerminalsWideTextAndBackUnchanged) {
    const std::u16string texts[] = {u"", u"COM1:", u"\u00e9\u20ac\uff1a\u4e2d", u"\U0001F600 x"};
    for (const std::u16string& t : texts) EXPECT_EQ(FromWide(ToWide(t)), t);
    // The surrogate pair becomes one wide character, as wchar_t holds a whole code point on this
    // platform.
    EXPECT_EQ(ToWide(u"\U0001F600"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
    EXPECT_EQ(ToWide(std::u16string(1, u'\xD800')), L"\uFFFD");  // an unpaired surrogate
    // The accented letter takes one column and the full-width colon two.
    EXPECT_EQ(TextWidth(L"\u00e9\uff1a"), 3);
}

// Texts only read are shown in a plain form where the locale has no
// encoding for a character; a UTF-8 locale shows them unchanged.
TEST(ShownTextTest, APlainLocaleGetsPlainStandIns) {
    const std::u16string text = u"Step 1\uff1aSelect\u3000\u00e9 \uff21";
    // The locale belongs to the whole process, so this test sets both locales itself and ends in
    // the UTF-8 one.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    // The full-width colon, space and letter have ASCII counterparts; the accented letter has none
    // here and becomes a question mark.
    EXPECT_EQ(Shown(text), L"Step 1:Select ? A");
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(Shown(text), ToWide(text));
}

// The terminal's names of the dialog keys; what they do is the core's (its
// tests are in tests/core).
TEST(KeysTest, TerminalKeysMapToTheDialogKeysAndTheRestStayWithTheWidget) {
    using core::DialogKey;
    using finalcut::FKey;
    // Keys expected as nullopt, such as Left, Backspace and a plain letter, must not be claimed by
    // the dialog, or an edit box could not be typed in.
    const struct {
        FKey key;
        std::optional<DialogKey> expected;
    } cases[] = {
        {FKey::Tab, DialogKey::Tab},
        {FKey::Back_tab, DialogKey::BackTab},
        {FKey::Return, DialogKey::Enter},
        {FKey::Enter, DialogKey::Enter},
        {FKey::Space, DialogKey::Space},
        {FKey::Escape, DialogKey::Escape},
        {FKey::Escape_mintty, DialogKey::Escape},
        {FKey::Ctrl_c, DialogKey::Cancel},
        {FKey::Up, DialogKey::Up},
        {FKey::Down, DialogKey::Down},
        {FKey::Meta_down, DialogKey::OpenList},
        {FKey::F4, DialogKey::OpenList},
        {FKey::Left, std::nullopt},
        {FKey::Backspace, std::nullopt},
        {FKey::Ctrl_z, std::nullopt},
        {static_cast<FKey>('a'), std::nullopt},
    };
    for (const auto& c : cases) {
        // The cast prints the key's number on a failure, because a scoped enum has no stream
        // output of its own.
        EXPECT_EQ(DialogKeyOf(c.key), c.expected) << static_cast<unsigned>(c.key);
    }
}

}  // namespace
}  // namespace terminal
