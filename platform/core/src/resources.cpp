// Reading a compiled resource file: a sequence of entries, each a header
// (data size, header size, type, name, flags, language) and its data, every
// part aligned to four bytes.
#include "core/resources.h"

#include "byte_reader.h"

extern "C" {
// The program's compiled resources, linked in by the build; absent in
// programs that have none.
__attribute__((weak)) extern const unsigned char platform_resources_begin[];
__attribute__((weak)) extern const unsigned char platform_resources_end[];
}

namespace core {

ResourceFile ResourceFile::Parse(Bytes bytes) {
    ResourceFile file;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        ByteReader r(bytes, pos);
        const std::uint32_t dataSize = r.U32();
        const std::uint32_t headerSize = r.U32();
        Resource res;
        res.type = r.NameOrNumber();
        res.name = r.NameOrNumber();
        r.Align(4);
        r.U32();  // data version
        r.U16();  // memory flags
        res.language = r.U16();
        r.U32();  // version
        r.U32();  // characteristics
        if (!r.ok() || headerSize < 32 || r.pos() - pos > headerSize) {
            return {{}, "damaged resource header at offset " + std::to_string(pos)};
        }
        ByteReader data(bytes, pos + headerSize);
        res.data = data.Slice(dataSize);
        if (!data.ok()) return {{}, "resource data runs past the end at offset " + std::to_string(pos)};
        data.Align(4);
        pos = data.ok() ? data.pos() : bytes.size();
        // The compiler starts every file with an empty entry of type 0.
        if (!(res.type.name.empty() && res.type.number == 0)) file.resources.push_back(std::move(res));
    }
    return file;
}

const Resource* ResourceFile::Find(const ResourceId& type, const ResourceId& name) const {
    for (const Resource& res : resources) {
        if (res.type == type && res.name == name) return &res;
    }
    return nullptr;
}

const ResourceFile& ProgramResources() {
    static const ResourceFile file = [] {
        if (!platform_resources_begin || !platform_resources_end)
            return ResourceFile{{}, "no resources linked"};
        return ResourceFile::Parse(
            Bytes(platform_resources_begin,
                  static_cast<std::size_t>(platform_resources_end - platform_resources_begin)));
    }();
    return file;
}

}  // namespace core
