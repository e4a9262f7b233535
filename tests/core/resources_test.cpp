// The program's dialog, port list, icon and version as the core library
// reads them back from the compiled resources.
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

constexpr std::uint32_t kLabel = 0x50020000, kEdit = 0x50810080, kCombo = 0x50210102, kButton = 0x50010000;

struct ExpectedControl {
    int id;
    ControlKind kind;
    std::u16string text;
    std::uint32_t style;
    int x, y, cx, cy;
};

const ExpectedControl kControls[] = {
    {-1, ControlKind::Static,
     u"Step 1\uFF1ASelect com port and input address, baud rate to open com port and input total DI channel",
     kLabel, 15, 14, 123, 28},
    {-1, ControlKind::Static, u"Step 2\uFF1Apress button to read data", kLabel, 175, 15, 114, 23},
    {-1, ControlKind::Static, u"Com Port", kLabel, 17, 52, 37, 10},
    {1000, ControlKind::ComboBox, u"", kCombo, 59, 52, 71, 12},
    {-1, ControlKind::Static, u"Address", kLabel, 13, 109, 38, 12},
    {1001, ControlKind::Edit, u"", kEdit, 55, 108, 77, 13},
    {1002, ControlKind::Edit, u"", kEdit, 57, 78, 77, 14},
    {1003, ControlKind::Edit, u"", kEdit, 57, 140, 82, 13},
    {1004, ControlKind::Edit, u"", kEdit, 221, 49, 69, 16},
    {1005, ControlKind::Edit, u"", kEdit, 221, 75, 68, 16},
    {1006, ControlKind::Edit, u"", kEdit, 221, 100, 69, 14},
    {1007, ControlKind::Button, u"Read DI", kButton, 155, 134, 49, 14},
    {1008, ControlKind::Button, u"Clear DI latch", kButton, 228, 132, 49, 14},
    {-1, ControlKind::Static, u"Baud rate", kLabel, 15, 80, 38, 12},
    {-1, ControlKind::Static, u"Total DI Channels", kLabel, 14, 135, 38, 20},
    {-1, ControlKind::Static, u"DI Value(HEX)", kLabel, 157, 48, 54, 12},
    {-1, ControlKind::Static, u"DI High latch value(HEX)", kLabel, 153, 70, 58, 20},
    {-1, ControlKind::Static, u"DI low latch value(HEX)", kLabel, 151, 102, 50, 19},
};

TEST(Resources, MainDialogTemplateHasEveryValue) {
    ASSERT_TRUE(Res().error.empty()) << Res().error;
    const auto t = core::ParseDialogTemplate(Find(RT_DIALOG, IDD_MAINDLG));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->style, 0x90C800C0u);
    EXPECT_EQ(t->exStyle, 0x80040000u);
    EXPECT_EQ(std::make_tuple(t->x, t->y, t->cx, t->cy), std::make_tuple(0, 0, 309, 169));
    EXPECT_EQ(t->menu, ResourceId{});
    EXPECT_EQ(t->windowClass, ResourceId{});
    EXPECT_EQ(t->caption, u"Orvane");
    EXPECT_EQ(t->pointSize, 8);
    EXPECT_EQ(t->typeface, u"System");
    ASSERT_EQ(t->controls.size(), std::size(kControls));
    for (std::size_t i = 0; i < t->controls.size(); ++i) {
        const core::ControlTemplate& c = t->controls[i];
        const ExpectedControl& e = kControls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.style, e.style);
        EXPECT_EQ(c.exStyle, 0u);
        EXPECT_EQ(std::make_tuple(c.x, c.y, c.cx, c.cy), std::make_tuple(e.x, e.y, e.cx, e.cy));
    }
}

TEST(Resources, InitDataAddsTheFivePortsToComPort) {
    const auto entries = core::ParseDialogInit(Find(RT_DLGINIT, IDD_MAINDLG));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const core::DialogInitEntry& e = (*entries)[0];
    EXPECT_EQ(e.controlId, IDC_COMPORT);
    EXPECT_EQ(e.message, 0x0403);
    EXPECT_EQ(e.data.size(), 62u);
    EXPECT_EQ(e.data[60], 0);
    EXPECT_EQ(e.data[61], 0);
    EXPECT_EQ(core::DialogInitListItems(e),
              (std::vector<std::u16string>{u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"COM5:"}));
}

TEST(Resources, IconHasTwoSixteenColourImages) {
    std::string error;
    const auto icon = core::LoadIconGroup(Res(), ResourceId::Number(IDI_APPICON), &error);
    ASSERT_TRUE(icon) << error;
    ASSERT_EQ(icon->images.size(), 2u);
    for (const auto& [img, size] : {std::pair{icon->images[0], 32}, std::pair{icon->images[1], 16}}) {
        EXPECT_EQ(img.width, size);
        EXPECT_EQ(img.height, size);
        EXPECT_EQ(img.bitCount, 4);
        EXPECT_EQ(img.rgba.size(), static_cast<std::size_t>(size * size));
        EXPECT_EQ(img.rgba[0], 0u);  // the corners are transparent
        EXPECT_EQ(img.rgba[static_cast<std::size_t>(size) * (size / 2) + size / 2] >> 24,
                  0xFFu);  // the middle is not
    }
}

TEST(Resources, VersionResource) {
    const auto v = core::ParseVersionInfo(Find(RT_VERSION, VS_VERSION_INFO));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->fileVersionMS, 0x00010000u);
    EXPECT_EQ(v->fileVersionLS, 0x00000001u);
    EXPECT_EQ(v->productVersionMS, 0x00010000u);
    EXPECT_EQ(v->productVersionLS, 0x00000001u);
    EXPECT_EQ(v->flagsMask, 0x3Fu);
    EXPECT_EQ(v->flags & VS_FF_DEBUG, static_cast<std::uint32_t>(VS_FF_DEBUG));
    EXPECT_EQ(v->fileOS, 0x4u);
    EXPECT_EQ(v->fileType, static_cast<std::uint32_t>(VFT_APP));
    ASSERT_EQ(v->strings.size(), 1u);
    const auto& s = v->strings.at(u"040704B0");
    EXPECT_EQ(s.at(u"FileDescription"), u"WCE MFC-Anwendung Orvane");
    EXPECT_EQ(s.at(u"FileVersion"), u"1, 0, 0, 1");
    EXPECT_EQ(s.at(u"ProductVersion"), u"1, 0, 0, 1");
    EXPECT_EQ(s.at(u"InternalName"), u"Orvane");
    EXPECT_EQ(s.at(u"OriginalFilename"), u"Orvane.exe");
    EXPECT_EQ(s.at(u"ProductName"), u"Anwendung Orvane");
    EXPECT_EQ(s.at(u"LegalTrademarks"), u"");
    EXPECT_EQ(s.size(), 9u);  // and the two that name the maker
    EXPECT_EQ(v->translations, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x0407, 0x04B0}}));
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
    const core::Bytes version = Find(RT_VERSION, VS_VERSION_INFO);
    for (std::size_t n = 0; n < 92; ++n) EXPECT_FALSE(core::ParseVersionInfo(version.first(n))) << n;
    for (std::size_t n = 0; n < version.size(); ++n) core::ParseVersionInfo(version.first(n));  // no crash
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
