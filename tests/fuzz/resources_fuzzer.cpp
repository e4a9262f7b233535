// The resource reader on arbitrary bytes.
//
// The input is read as a whole .res file, and every resource found in it
// goes to the reader of its type (dialog template, dialog initialisation
// data, icon group); the input itself also goes to each of those
// readers directly, so that a seed that is a single resource reaches them
// too.  Every reader must give a value or an error, never read outside
// the bytes (the sanitizers see that), and what it returns must hold
// together: resource data inside the file, icon images with one pixel per
// cell.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/resources.h"

namespace {

constexpr std::uint16_t kIconGroup = 14;
constexpr std::uint16_t kDialog = 5;
constexpr std::uint16_t kDialogInit = 240;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "resources_fuzzer: %s\n", what);
    std::abort();
}

void ReadDialogInit(core::Bytes data) {
    std::string error;
    auto entries = core::ParseDialogInit(data, &error);
    Check(entries.has_value() || !error.empty(), "dialog init data refused without a reason");
    if (!entries) return;
    for (const core::DialogInitEntry& entry : *entries) core::DialogInitListItems(entry);
}

void ReadDialog(core::Bytes data) {
    std::string error;
    auto dialog = core::ParseDialogTemplate(data, &error);
    Check(dialog.has_value() || !error.empty(), "dialog template refused without a reason");
}

void ReadIcon(const core::ResourceFile& file, const core::ResourceId& name) {
    std::string error;
    auto icon = core::LoadIconGroup(file, name, &error);
    Check(icon.has_value() || !error.empty(), "icon group refused without a reason");
    if (!icon) return;
    for (const core::IconImage& image : icon->images)
        Check(image.width > 0 && image.height > 0 &&
                  image.rgba.size() ==
                      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height),
              "icon image without one pixel per cell");
}

bool Inside(core::Bytes part, core::Bytes whole) {
    if (part.empty()) return true;
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const core::Bytes bytes(data, size);

    const core::ResourceFile file = core::ResourceFile::Parse(bytes);
    Check(file.error.empty() || file.resources.empty(), "a damaged file still gave resources");
    for (const core::Resource& res : file.resources) {
        Check(Inside(res.data, bytes), "resource data outside the file");
        if (!res.type.name.empty()) continue;
        switch (res.type.number) {
            case kDialog:
                ReadDialog(res.data);
                break;
            case kDialogInit:
                ReadDialogInit(res.data);
                break;
            case kIconGroup:
                ReadIcon(file, res.name);
                break;
            default:
                break;
        }
    }

    ReadDialog(bytes);
    ReadDialogInit(bytes);
    return 0;
}
