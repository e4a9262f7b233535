#!/usr/bin/env python3
"""Writes one image of a Windows .ico file as a PNG, for the desktop's icon
theme: the installed icons are the program's own icon resource, pixel for
pixel.

    ico_to_png.py ICO SIZE PNG

SIZE picks the image (16 takes the 16 x 16 one).  The .ico images are
device-independent bitmaps: a BITMAPINFOHEADER, a palette for 1, 4 and 8
bits per pixel, the colour rows and then the transparency mask rows (1 bit
per pixel, set = transparent), both stored bottom-up, each row padded to
4 bytes.  32-bit images carry their own alpha.  PNG-compressed entries are
copied as they are.  The PNG is 8-bit RGBA, written with zlib.
"""
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.exit("ico_to_png.py: " + message)


def entries(data):
    """Yields (width, height, image bytes) for each image in the .ico."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        fail("not an icon file")
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if offset + size > len(data):
            fail("image %d runs past the end of the file" % i)
        yield (w or 256), (h or 256), data[offset:offset + size]


def row_bytes(width, bits):
    return ((width * bits + 31) // 32) * 4


def decode_dib(dib):
    """Returns the image's rows, top first, each a list of (r, g, b, a)."""
    (header_size, width, height2, _, bits, compression, _, _, _, used, _) = \
        struct.unpack_from("<IiiHHIIiiII", dib, 0)
    if compression != 0:
        fail("compressed bitmaps are not supported")
    height = height2 // 2  # the colour rows and the mask rows
    pos = header_size
    palette = []
    if bits <= 8:
        for _ in range(used or (1 << bits)):
            b, g, r, _ = struct.unpack_from("<BBBB", dib, pos)
            palette.append((r, g, b))
            pos += 4
    colour_stride = row_bytes(width, bits)
    mask_stride = row_bytes(width, 1)
    mask_pos = pos + colour_stride * height
    rows = []
    for y in range(height):
        line = dib[pos + colour_stride * y:pos + colour_stride * (y + 1)]
        mask = dib[mask_pos + mask_stride * y:mask_pos + mask_stride * (y + 1)]
        row = []
        for x in range(width):
            if bits == 32:
                b, g, r, a = line[4 * x:4 * x + 4]
                row.append((r, g, b, a))
                continue
            if bits == 24:
                b, g, r = line[3 * x:3 * x + 3]
            elif bits in (1, 4, 8):
                per_byte = 8 // bits
                byte = line[x // per_byte]
                shift = (per_byte - 1 - x % per_byte) * bits
                r, g, b = palette[(byte >> shift) & ((1 << bits) - 1)]
            else:
                fail("%d bits per pixel are not supported" % bits)
            clear = mask and (mask[x // 8] >> (7 - x % 8)) & 1
            row.append((r, g, b, 0 if clear else 255))
        rows.append(row)
    rows.reverse()  # stored bottom-up
    return rows


def png(rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (PNG_SIGNATURE + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    ico, size, out = argv[1], int(argv[2]), argv[3]
    with open(ico, "rb") as f:
        data = f.read()
    for width, height, image in entries(data):
        if (width, height) != (size, size):
            continue
        result = image if image.startswith(PNG_SIGNATURE) else png(decode_dib(image))
        with open(out, "wb") as f:
            f.write(result)
        return
    fail("%s has no %d x %d image" % (ico, size, size))


if __name__ == "__main__":
    main(sys.argv)
