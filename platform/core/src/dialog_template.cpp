// Reading a dialog template in the form the resource compiler writes for a
// DIALOG statement (DLGTEMPLATE and its items).  Each item starts on a
// four-byte boundary counted from the template's start.  The extended form
// (DIALOGEX) is refused: the program's resource script does not use it.
#include "byte_reader.h"
#include "core/resources.h"
#include "wintypes.h"

namespace core {
namespace {

ControlKind KindOf(const ResourceId& cls) {
    if (!cls.name.empty()) return ControlKind::Other;
    switch (cls.number) {
        case 0x0080:
            return ControlKind::Button;
        case 0x0081:
            return ControlKind::Edit;
        case 0x0082:
            return ControlKind::Static;
        case 0x0083:
            return ControlKind::ListBox;
        case 0x0084:
            return ControlKind::ScrollBar;
        case 0x0085:
            return ControlKind::ComboBox;
        default:
            return ControlKind::Other;
    }
}

std::u16string TextOf(const ResourceId& id) {
    // A control's text may be a resource number (an icon of a static); it
    // has no text then.
    return id.name;
}

void ReadRect(ByteReader& r, int& x, int& y, int& cx, int& cy) {
    x = r.S16(), y = r.S16(), cx = r.S16(), cy = r.S16();
}

ControlTemplate ReadItem(ByteReader& r) {
    ControlTemplate c;
    r.Align(4);
    c.style = r.U32();
    c.exStyle = r.U32();
    ReadRect(r, c.x, c.y, c.cx, c.cy);
    c.id = r.S16();
    const ResourceId cls = r.NameOrNumber();
    c.kind = KindOf(cls);
    c.className = cls.name;
    c.text = TextOf(r.NameOrNumber());
    r.Skip(r.U16());  // creation data
    return c;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(Bytes data, std::string* error) {
    // The extended form starts with version 1 and the signature 0xFFFF.
    if (data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF) {
        if (error) *error = "extended dialog template (DIALOGEX): write the dialog as DIALOG";
        return std::nullopt;
    }
    ByteReader r(data);
    DialogTemplate t;
    t.style = r.U32();
    t.exStyle = r.U32();
    const std::uint16_t count = r.U16();
    ReadRect(r, t.x, t.y, t.cx, t.cy);
    t.menu = r.NameOrNumber();
    t.windowClass = r.NameOrNumber();
    t.caption = r.String();
    if (t.style & DS_SETFONT) {
        t.pointSize = r.U16();
        t.typeface = r.String();
    }
    for (std::uint16_t i = 0; i < count && r.ok(); ++i) t.controls.push_back(ReadItem(r));
    if (!r.ok()) {
        if (error) *error = "dialog template ends early";
        return std::nullopt;
    }
    return t;
}

}  // namespace core
