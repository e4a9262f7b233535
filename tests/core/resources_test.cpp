// What the core library's readers make of the program's compiled resources:
// the main dialog as the program gets it (its controls, the tab order, which
// fields take typing, the Com Port list) and the icon's images.  The table
// says what each control is for the program, not how the .rc spells it.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/resources.h"
#include "resource.h"

namespace {

using core::ControlKind;
using core::ResourceId;

const core::ResourceFile& Res() {
    return core::ProgramResources();
}

core::Bytes Find(int type, int name) {
    const core::Resource* r = Res().Find(ResourceId::Number(type), ResourceId::Number(name));
    return r ? r->data : core::Bytes{};
}

core::DialogTemplate MainDialog() {
    std::string error;
    const auto t = core::ParseDialogTemplate(Find(RT_DIALOG, IDD_MAINDLG), &error);
    if (!t) ADD_FAILURE() << error;
    return t.value_or(core::DialogTemplate{});
}

// What a control is to the operator.
enum class Role {
    Label,    // text only
    Field,    // an edit box: typed into, reached with Tab, scrolls past its width
    PortBox,  // a drop-down combo box: typed into or picked from a sorted list
    Button,   // a push button, reached with Tab
    Other,    // none of these: the table never expects it
};

struct ExpectedControl {
    int id;  // -1 for a label
    Role role;
    std::u16string text;  // a label's or button's text
};

const ExpectedControl kControls[] = {
    {-1, Role::Label,
     u"Step 1\uFF1ASelect com port and input address, baud rate to open com port and input total DI channel"},
    {-1, Role::Label, u"Step 2\uFF1Apress button to read data"},
    {-1, Role::Label, u"Com Port"},
    {IDC_COMPORT, Role::PortBox, u""},
    {-1, Role::Label, u"Address"},
    {IDC_ADDRESS, Role::Field, u""},
    {IDC_BAUDRATE, Role::Field, u""},
    {IDC_TOTALCH, Role::Field, u""},
    {IDC_DIVALUE, Role::Field, u""},
    {IDC_DIHIGHLATCH, Role::Field, u""},
    {IDC_DILOWLATCH, Role::Field, u""},
    {IDC_READDI, Role::Button, u"Read DI"},
    {IDC_CLEARDILATCH, Role::Button, u"Clear DI latch"},
    {-1, Role::Label, u"Baud rate"},
    {-1, Role::Label, u"Total DI Channels"},
    {-1, Role::Label, u"DI Value(HEX)"},
    {-1, Role::Label, u"DI High latch value(HEX)"},
    {-1, Role::Label, u"DI low latch value(HEX)"},
};

// The low bits of a combo box's and a button's style name its type.
constexpr std::uint32_t kComboTypeBits = 0x3, kButtonTypeBits = 0xF;

// The role the dialog manager and the window systems give a control, from
// its kind and style as read.
Role RoleOf(const core::ControlTemplate& c) {
    const bool tabStop = c.style & WS_TABSTOP;
    const std::uint32_t style = c.style;
    if (c.kind == ControlKind::Static && !tabStop) return Role::Label;
    if (c.kind == ControlKind::Edit && tabStop && (style & ES_AUTOHSCROLL) && !(style & ES_READONLY))
        return Role::Field;
    if (c.kind == ControlKind::ComboBox && tabStop && (style & kComboTypeBits) == CBS_DROPDOWN &&
        (style & CBS_SORT))
        return Role::PortBox;
    if (c.kind == ControlKind::Button && tabStop && (style & kButtonTypeBits) == BS_PUSHBUTTON)
        return Role::Button;
    return Role::Other;
}

TEST(Resources, TheMainDialogIsACaptionedPopupWithAnOkButtonInItsCaption) {
    ASSERT_TRUE(Res().error.empty()) << Res().error;
    const core::DialogTemplate t = MainDialog();
    EXPECT_EQ(t.caption, u"Orvane");
    EXPECT_EQ(t.style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE),
              static_cast<std::uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE));
    EXPECT_TRUE(t.exStyle & WS_EX_CAPTIONOKBTN);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.typeface, u"System");
    EXPECT_EQ(t.menu, ResourceId{});
    EXPECT_EQ(t.windowClass, ResourceId{});
}

TEST(Resources, EveryControlHasItsRoleAndText) {
    const core::DialogTemplate t = MainDialog();
    ASSERT_EQ(t.controls.size(), std::size(kControls));
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const core::ControlTemplate& c = t.controls[i];
        const ExpectedControl& e = kControls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(RoleOf(c), e.role);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.style & (WS_CHILD | WS_VISIBLE | WS_DISABLED),
                  static_cast<std::uint32_t>(WS_CHILD | WS_VISIBLE));
    }
}

// Tab goes through the controls in template order: the port, the three
// settings, the three results, the two buttons.
TEST(Resources, TheTabOrderRunsFromComPortToClearDiLatch) {
    std::vector<int> order;
    for (const core::ControlTemplate& c : MainDialog().controls)
        if (c.style & WS_TABSTOP) order.push_back(c.id);
    EXPECT_EQ(order, (std::vector<int>{IDC_COMPORT, IDC_ADDRESS, IDC_BAUDRATE, IDC_TOTALCH, IDC_DIVALUE,
                                       IDC_DIHIGHLATCH, IDC_DILOWLATCH, IDC_READDI, IDC_CLEARDILATCH}));
}

// Every control lies inside the dialog, and no two controls the operator
// works with cover each other.
TEST(Resources, ControlsLieInsideTheDialogWithoutOverlapping) {
    const core::DialogTemplate t = MainDialog();
    ASSERT_GT(t.cx, 0);
    ASSERT_GT(t.cy, 0);
    for (const core::ControlTemplate& c : t.controls) {
        SCOPED_TRACE(c.id);
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.y, 0);
        EXPECT_GT(c.cx, 0);
        EXPECT_GT(c.cy, 0);
        EXPECT_LE(c.x + c.cx, t.cx);
        EXPECT_LE(c.y + c.cy, t.cy);
    }
    for (const core::ControlTemplate& a : t.controls) {
        for (const core::ControlTemplate& b : t.controls) {
            if (&a == &b || a.id < 0 || b.id < 0) continue;
            const bool apart =
                a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + a.cy <= b.y || b.y + b.cy <= a.y;
            EXPECT_TRUE(apart) << a.id << " covers " << b.id;
        }
    }
}

TEST(Resources, TheInitDataListsFivePortsForComPortOnly) {
    std::string error;
    const auto entries = core::ParseDialogInit(Find(RT_DLGINIT, IDD_MAINDLG), &error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    const core::DialogInitEntry& e = (*entries)[0];
    EXPECT_EQ(e.controlId, IDC_COMPORT);
    EXPECT_EQ(core::DialogInitListItems(e),
              (std::vector<std::u16string>{u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"COM5:"}));
}

// The icon: a large and a small image, each with transparent corners and
// an opaque middle.
TEST(Resources, TheIconHasALargeAndASmallImage) {
    std::string error;
    const auto icon = core::LoadIconGroup(Res(), ResourceId::Number(IDI_APPICON), &error);
    ASSERT_TRUE(icon) << error;
    const int sizes[] = {32, 16};
    ASSERT_EQ(icon->images.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const core::IconImage& img = icon->images[i];
        const int size = sizes[i];
        SCOPED_TRACE(size);
        EXPECT_EQ(img.width, size);
        EXPECT_EQ(img.height, size);
        ASSERT_EQ(img.rgba.size(), static_cast<std::size_t>(size * size));
        for (const std::size_t corner : {0, size - 1, size * (size - 1), size * size - 1})
            EXPECT_EQ(img.rgba[corner] >> 24, 0u) << corner;
        EXPECT_EQ(img.rgba[static_cast<std::size_t>(size) * (size / 2) + size / 2] >> 24, 0xFFu);
    }
}

// Every reader must refuse damaged data instead of reading past its end.
// Cutting the real resources short at every length covers each field.
TEST(Resources, ReadersRefuseEveryTruncation) {
    const core::Bytes dialog = Find(RT_DIALOG, IDD_MAINDLG);
    for (std::size_t n = 0; n < dialog.size(); ++n) {
        EXPECT_FALSE(core::ParseDialogTemplate(dialog.first(n))) << n;
    }
    const core::Bytes init = Find(RT_DLGINIT, IDD_MAINDLG);
    for (std::size_t n = 0; n + 1 < init.size(); ++n) EXPECT_FALSE(core::ParseDialogInit(init.first(n))) << n;
}

// An extended template (DIALOGEX) is refused, not misread as the classic
// form: the reader says why.
TEST(Resources, AnExtendedDialogTemplateIsRefusedWithItsReason) {
    // version 1, signature 0xFFFF, help ID, extended style, style, no controls
    const std::uint8_t bytes[] = {1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0xC8, 0x90, 0,
                                  0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,    0,    0};
    std::string error;
    EXPECT_FALSE(core::ParseDialogTemplate(bytes, &error));
    EXPECT_NE(error.find("DIALOGEX"), std::string::npos) << error;
}

// A .res entry with numeric type and name, aligned as the compiler writes it.
void AppendEntry(std::vector<std::uint8_t>& file, std::uint16_t type, std::uint16_t name,
                 const std::vector<std::uint8_t>& data) {
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(static_cast<std::uint32_t>(data.size()));
    u32(32);
    u32(0xFFFFu | (static_cast<std::uint32_t>(type) << 16));
    u32(0xFFFFu | (static_cast<std::uint32_t>(name) << 16));
    for (int i = 0; i < 4; ++i) u32(0);  // data version, flags and language, version, characteristics
    file.insert(file.end(), data.begin(), data.end());
    while (file.size() % 4) file.push_back(0);
}

// A 4-bit image may store fewer palette colours than its pixels name (the
// header's colour count); such a pixel shows black, and the reader stays
// inside the palette it read.
TEST(Resources, IconPixelBeyondAShortPaletteIsBlack) {
    // clang-format off
    const std::vector<std::uint8_t> image = {
        40, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0,  // header size, width 8, height 1 (doubled)
        1, 0, 4, 0, 0, 0, 0, 0,               // one plane, 4 bits, no compression
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // image size, resolution
        2, 0, 0, 0, 0, 0, 0, 0,               // two colours in the palette, all important
        0, 0, 0xFF, 0, 0, 0xFF, 0, 0,         // red, green
        0x01, 0x2F, 0xF0, 0x10,               // pixels 0 1 2 F F 0 1 0
        0, 0, 0, 0};                          // mask: all opaque
    const std::vector<std::uint8_t> group = {
        0, 0, 1, 0, 1, 0,                     // reserved, type icon, one image
        8, 1, 0, 0, 1, 0, 4, 0,               // 8 x 1, 4 bits
        static_cast<std::uint8_t>(image.size()), 0, 0, 0, 1, 0};  // its size, image id 1
    // clang-format on
    std::vector<std::uint8_t> file;
    AppendEntry(file, RT_ICON, 1, image);
    AppendEntry(file, RT_GROUP_ICON, 7, group);
    const core::ResourceFile res = core::ResourceFile::Parse(file);
    std::string error;
    const auto icon = core::LoadIconGroup(res, ResourceId::Number(7), &error);
    ASSERT_TRUE(icon) << error;
    ASSERT_EQ(icon->images.size(), 1u);
    const std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, black = 0xFF000000u;
    EXPECT_EQ(icon->images[0].rgba,
              (std::vector<std::uint32_t>{red, green, black, black, black, red, green, red}));
}

TEST(Resources, ResourceFileRefusesAnEntryThatRunsPastTheEnd) {
    const std::uint8_t bytes[] = {0xff, 0, 0, 0, 32, 0, 0, 0, 0xff, 0xff, 5, 0, 0xff, 0xff, 1, 0,
                                  0,    0, 0, 0, 0,  0, 0, 0, 0,    0,    0, 0, 0,    0,    0, 0};
    const auto file = core::ResourceFile::Parse(bytes);
    EXPECT_TRUE(file.resources.empty());
    EXPECT_FALSE(file.error.empty());
}

}  // namespace
