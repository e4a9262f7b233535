// Reading dialog initialisation data: entries of a 16-bit control ID, a
// 16-bit message, a 32-bit length and that many bytes, ended by a 16-bit 0.
#include "byte_reader.h"
#include "core/resources.h"

namespace core {

std::optional<std::vector<DialogInitEntry>> ParseDialogInit(Bytes data, std::string* error) {
    ByteReader r(data);
    std::vector<DialogInitEntry> entries;
    for (;;) {
        const std::uint16_t id = r.U16();
        // A failed read also gives 0, so this test comes first; otherwise data cut short would
        // pass for the end mark.
        if (!r.ok()) break;
        if (id == 0) return entries;
        DialogInitEntry e;
        // Signed like the template's control IDs, so 0xFFFF becomes -1 in both.
        e.controlId = static_cast<std::int16_t>(id);
        e.message = r.U16();
        const std::uint32_t length = r.U32();
        const Bytes bytes = r.Slice(length);
        // One check covers message, length and bytes, because the reader stays failed after a
        // short read.
        if (!r.ok()) break;
        e.data.assign(bytes.begin(), bytes.end());
        entries.push_back(std::move(e));
    }
    if (error) *error = "dialog initialisation data ends early";
    return std::nullopt;
}

// Splits little-endian UTF-16 text at ';' until a NUL or the end: "a;;b" gives "a", "" and "b",
// but "a;" gives just "a".
std::vector<std::u16string> DialogInitListItems(const DialogInitEntry& entry) {
    std::vector<std::u16string> items;
    std::u16string item;
    for (std::size_t i = 0; i + 1 < entry.data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(entry.data[i] | (entry.data[i + 1] << 8));
        if (c == 0) break;
        if (c == u';') {
            items.push_back(std::move(item));
            // A moved-from string has no guaranteed content.
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

}  // namespace core
