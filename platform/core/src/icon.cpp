// Reading an icon group and decoding its images (device-independent
// bitmaps: a header, a palette, the colour rows bottom-up and a 1-bit
// transparency mask) into RGBA pixels.
#include "byte_reader.h"
#include "core/resources.h"
#include "wintypes.h"

namespace core {
namespace {

// Rows are padded to whole 32-bit words, for the mask as well as the colours. A 1-bit row 33
// pixels wide gives (33 + 31) / 32 = 2 words, 8 bytes; a 24-bit row of 5 pixels uses 15 bytes and
// takes 16.
std::size_t RowBytes(int width, int bits) {
    return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
}

// Header, palette, colour rows and mask are read in stored order, and every length is checked
// before the pixel loop, which then indexes raw pointers without further tests.
std::optional<IconImage> DecodeImage(Bytes dib, std::string* error) {
    ByteReader r(dib);
    const std::uint32_t headerSize = r.U32();
    const auto width = static_cast<std::int32_t>(r.U32());
    const auto doubledHeight = static_cast<std::int32_t>(r.U32());
    r.U16();  // planes
    const int bits = r.U16();
    const std::uint32_t compression = r.U32();
    r.U32(), r.U32(), r.U32();  // image size, resolution
    std::uint32_t colours = r.U32();
    // The stored height counts the colour rows and the mask rows together: 64 means an icon 32
    // pixels high.
    const int height = doubledHeight / 2;
    const bool supported = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
    // Top-down images, which have a negative height, fail here too. The limit of 256 keeps the
    // size sums small: at 32 bits the colour rows take at most 1024 * 256 bytes.
    if (!r.ok() || headerSize < 40 || compression != 0 || !supported || width <= 0 || width > 256 ||
        height <= 0 || height > 256) {
        if (error) *error = "unsupported icon image";
        return std::nullopt;
    }
    // Zero stands for a full palette, 16 colours at 4 bits. Capping larger counts keeps the writes
    // to palette[i] inside the table.
    if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
    if (bits > 8) colours = 0;
    // A palette may hold fewer colours than the pixels can name; an index
    // past the stored colours shows black.
    ByteReader p(dib, headerSize);
    std::vector<std::uint32_t> palette(bits <= 8 ? 1u << bits : 0, 0xFF000000u);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint8_t b = p.U8(), g = p.U8(), rr = p.U8();
        p.U8();
        palette[i] = 0xFF000000u | (rr << 16) | (g << 8) | b;
    }
    const Bytes colour = p.Slice(RowBytes(width, bits) * height);
    const Bytes mask = p.Slice(RowBytes(width, 1) * height);
    // One check covers the palette and both slices; it must come before their data is used.
    if (!p.ok()) {
        if (error) *error = "icon image ends early";
        return std::nullopt;
    }
    IconImage img{width, height, bits, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        const std::size_t srcRow = static_cast<std::size_t>(height - 1 - y);  // stored bottom-up
        const std::uint8_t* row = colour.data() + srcRow * RowBytes(width, bits);
        const std::uint8_t* maskRow = mask.data() + srcRow * RowBytes(width, 1);
        for (int x = 0; x < width; ++x) {
            std::uint32_t px;
            if (bits <= 8) {
                const int perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const int shift = 8 - bits * (x % perByte + 1);
                px = palette[(row[x / perByte] >> shift) & ((1 << bits) - 1)];
            } else {
                // Bytes are stored blue, green, red and, at 32 bits, alpha; the result is
                // 0xAARRGGBB.
                const std::uint8_t* s = row + x * (bits / 8);
                const std::uint32_t alpha = bits == 32 ? s[3] : 0xFF;
                px = (alpha << 24) | (s[2] << 16) | (s[1] << 8) | s[0];
            }
            // A set mask bit wins over the pixel's own alpha.
            const bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 1;
            img.rgba[static_cast<std::size_t>(y) * width + x] = transparent ? 0 : px;
        }
    }
    return img;
}

}  // namespace

// Images keep the group's order, and one that is missing or undecodable fails the whole icon.
std::optional<Icon> LoadIconGroup(const ResourceFile& file, const ResourceId& name, std::string* error) {
    const Resource* group = file.Find(ResourceId::Number(RT_GROUP_ICON), name);
    if (!group) {
        if (error) *error = "no such icon";
        return std::nullopt;
    }
    ByteReader r(group->data);
    r.U16();  // reserved
    const std::uint16_t type = r.U16();
    const std::uint16_t count = r.U16();
    if (!r.ok() || type != 1) {
        if (error) *error = "damaged icon group";
        return std::nullopt;
    }
    Icon icon;
    for (std::uint16_t i = 0; i < count; ++i) {
        r.Skip(12);  // width, height, colours, reserved, planes, bits, size: the image's own header tells
        const std::uint16_t id = r.U16();
        if (!r.ok()) {
            if (error) *error = "damaged icon group";
            return std::nullopt;
        }
        const Resource* image = file.Find(ResourceId::Number(RT_ICON), ResourceId::Number(id));
        if (!image) {
            if (error) *error = "icon image missing";
            return std::nullopt;
        }
        auto decoded = DecodeImage(image->data, error);
        if (!decoded) return std::nullopt;
        icon.images.push_back(std::move(*decoded));
    }
    return icon;
}

}  // namespace core
