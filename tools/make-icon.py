#!/usr/bin/env python3
"""Draws the program's icon: a DI module (a grey case with a row of input
LEDs, some lit) as two 16-colour images, 32 x 32 and 16 x 16, and writes
them as one .ico file.

    tools/make-icon.py IO/Remote/Orvane/res/Orvane.ico
"""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_GREEN, SILVER, GREY, GREEN, WHITE, BLUE = 0, 2, 7, 8, 10, 15, 4
CLEAR = None  # transparent


def draw(size):
    """Returns rows (top first) of palette indices or CLEAR."""
    s = size / 32.0
    img = [[CLEAR] * size for _ in range(size)]

    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    img[y][x] = colour

    box(2, 6, 30, 28, BLACK)        # case outline
    box(3, 7, 29, 27, SILVER)       # case
    box(3, 7, 29, 11, BLUE)         # label strip
    for i in range(6):              # input LEDs, every other one lit
        x = 5 + i * 4
        box(x, 14, x + 3, 17, GREEN if i % 2 == 0 else DARK_GREEN)
    for i in range(6):              # terminals
        x = 5 + i * 4
        box(x, 21, x + 3, 26, GREY)
        box(x + 1, 22, x + 2, 25, WHITE)
    return img


def dib(img):
    size = len(img)
    xor_row = ((size * 4 + 31) // 32) * 4
    and_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         (xor_row + and_row) * size, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(img):  # stored bottom-up
        line = bytearray(xor_row)
        bits = bytearray(and_row)
        for x, px in enumerate(row):
            index = 0 if px is CLEAR else px
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if px is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def main():
    images = [dib(draw(32)), dib(draw(16))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
