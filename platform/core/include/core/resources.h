// core/resources.h - reading a compiled resource file (.res) and the
// resources in it that the dialog manager uses: dialog templates, dialog
// initialisation data and icons.
//
// Every reader takes raw bytes and checks every length against them, so a
// damaged file gives an error value, never a read past its end.
#ifndef CORE_RESOURCES_H
#define CORE_RESOURCES_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core {

using Bytes = std::span<const std::uint8_t>;

// A resource type or name: a number, or a string (upper-cased by the compiler).
struct ResourceId {
    std::uint16_t number = 0;
    std::u16string name;  // empty when the id is a number

    static ResourceId Number(std::uint16_t n) { return {n, {}}; }
    bool operator==(const ResourceId&) const = default;
};

struct Resource {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = 0;
    Bytes data;
};

// The resources of one .res file, in file order.  Empty when the bytes are
// not a resource file; `error` then says why.
struct ResourceFile {
    std::vector<Resource> resources;
    std::string error;

    static ResourceFile Parse(Bytes bytes);
    const Resource* Find(const ResourceId& type, const ResourceId& name) const;
};

// The resources linked into the running program.
const ResourceFile& ProgramResources();

// ---- Dialog templates -----------------------------------------------------

enum class ControlKind { Button, Edit, Static, ListBox, ScrollBar, ComboBox, Other };

struct ControlTemplate {
    int id = 0;  // the 16-bit ID sign-extended, so that a label's 0xFFFF reads -1
    ControlKind kind = ControlKind::Other;
    std::u16string className;  // for Other
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string text;
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    ResourceId menu;
    ResourceId windowClass;
    std::u16string caption;
    int pointSize = 0;  // when DS_SETFONT
    std::u16string typeface;
    std::vector<ControlTemplate> controls;  // in template order
};

// Parses a dialog template as a DIALOG statement compiles; refuses the
// extended form (DIALOGEX) with an error.
std::optional<DialogTemplate> ParseDialogTemplate(Bytes data, std::string* error = nullptr);

// ---- Dialog initialisation data (resource type 240) ------------------------

struct DialogInitEntry {
    int controlId = 0;
    std::uint16_t message = 0;
    std::vector<std::uint8_t> data;
};

std::optional<std::vector<DialogInitEntry>> ParseDialogInit(Bytes data, std::string* error = nullptr);

// The list items of an add-items entry (message 0x0403): its UTF-16 text up
// to the terminator, split after each semicolon (the semicolons dropped).
std::vector<std::u16string> DialogInitListItems(const DialogInitEntry& entry);

// ---- Icons ------------------------------------------------------------------

struct IconImage {
    int width = 0, height = 0;
    int bitCount = 0;                 // bits per pixel of the stored image
    std::vector<std::uint32_t> rgba;  // width * height pixels, top row first, 0xAARRGGBB
};

struct Icon {
    std::vector<IconImage> images;  // in group order
};

// Reads icon group `name` and its images from `file`.
std::optional<Icon> LoadIconGroup(const ResourceFile& file, const ResourceId& name,
                                  std::string* error = nullptr);

}  // namespace core

#endif  // CORE_RESOURCES_H
