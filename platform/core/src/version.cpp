// Reading a version resource: nested blocks of a length, a value length, a
// type, a UTF-16 key and a value, each part aligned to four bytes; the root
// holds the fixed file information, the string tables and the translations.
#include "byte_reader.h"
#include "core/resources.h"

namespace core {
namespace {

struct Block {
    std::u16string key;
    std::uint16_t type = 0;
    Bytes value;
    std::vector<Block> children;
};

// Reads the block at `pos` and its children; false when it is damaged.
bool ReadBlock(Bytes data, std::size_t pos, Block& out, int depth) {
    ByteReader r(data, pos);
    const std::uint16_t length = r.U16();
    const std::uint16_t valueLength = r.U16();
    out.type = r.U16();
    out.key = r.String();
    r.Align(4);
    const std::size_t end = pos + length;
    if (!r.ok() || length < 6 || end > data.size() || depth > 4) return false;
    // A text value's length counts UTF-16 characters, a binary one bytes.
    const std::size_t valueBytes = out.type == 1 ? valueLength * 2u : valueLength;
    if (valueBytes > end - r.pos()) return false;
    out.value = r.Slice(valueBytes);
    r.Align(4);
    while (r.ok() && r.pos() + 6 <= end) {
        Block child;
        if (!ReadBlock(data, r.pos(), child, depth + 1)) return false;
        r.Skip(static_cast<std::size_t>(data[r.pos()] | (data[r.pos() + 1] << 8)));
        r.Align(4);
        out.children.push_back(std::move(child));
    }
    return true;
}

std::u16string TextValue(Bytes value) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
        if (c == 0) break;
        s += c;
    }
    return s;
}

}  // namespace

std::optional<VersionInfo> ParseVersionInfo(Bytes data, std::string* error) {
    Block root;
    if (!ReadBlock(data, 0, root, 0) || root.key != u"VS_VERSION_INFO" || root.value.size() < 52) {
        if (error) *error = "damaged version resource";
        return std::nullopt;
    }
    ByteReader f(root.value);
    if (f.U32() != 0xFEEF04BD) {
        if (error) *error = "version resource without its signature";
        return std::nullopt;
    }
    VersionInfo info;
    f.U32();  // structure version
    info.fileVersionMS = f.U32(), info.fileVersionLS = f.U32();
    info.productVersionMS = f.U32(), info.productVersionLS = f.U32();
    info.flagsMask = f.U32(), info.flags = f.U32(), info.fileOS = f.U32();
    info.fileType = f.U32(), info.fileSubtype = f.U32();
    for (const Block& child : root.children) {
        if (child.key == u"StringFileInfo") {
            for (const Block& table : child.children) {
                auto& strings = info.strings[table.key];
                for (const Block& s : table.children) strings[s.key] = TextValue(s.value);
            }
        } else if (child.key == u"VarFileInfo") {
            for (const Block& var : child.children) {
                ByteReader v(var.value);
                while (v.left() >= 4) {
                    const std::uint16_t language = v.U16();
                    info.translations.emplace_back(language, v.U16());
                }
            }
        }
    }
    return info;
}

}  // namespace core
