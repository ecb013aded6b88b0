#!/usr/bin/env python3
"""Draws the program's icon and writes it as res/Kestravane.ico.

The picture: a night-blue rounded tile with a bright four-pointed star at
its upper left and a green arrow pointing down out of an open box at its
lower right (a file being unpacked). One drawing, rendered at every size
with 4x4 supersampling, then stored as the program expects its icon:

    images 1-4   16 colours    48, 32, 24, 16
    images 5-8   256 colours   48, 32, 24, 16
    images 9-13  32-bit alpha  256 (PNG), 48, 32, 24, 16

Only the standard library is used. Run: python3 res/make_icon.py
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 4


def inside_rounded_square(u, v, margin, radius):
    lo, hi = margin, 1.0 - margin
    cx = min(max(u, lo + radius), hi - radius)
    cy = min(max(v, lo + radius), hi - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius ** 2 and lo <= u <= hi and lo <= v <= hi


def star(u, v, cx, cy, size):
    """A four-pointed sparkle: |x|^0.5 + |y|^0.5 <= size^0.5."""
    dx, dy = abs(u - cx), abs(v - cy)
    return math.sqrt(dx) + math.sqrt(dy) <= math.sqrt(size)


def arrow(u, v):
    """A downward arrow: shaft and head."""
    shaft = 0.62 <= u <= 0.74 and 0.40 <= v <= 0.66
    head = v >= 0.64 and v <= 0.84 and abs(u - 0.68) <= (0.84 - v) * 0.85
    return shaft or head


def box(u, v):
    """An open tray under the arrow."""
    bottom = 0.80 <= v <= 0.86 and 0.46 <= u <= 0.90
    left = 0.70 <= v <= 0.86 and 0.46 <= u <= 0.52
    right = 0.70 <= v <= 0.86 and 0.84 <= u <= 0.90
    return bottom or left or right


def colour_at(u, v):
    """RGBA (0-255 floats) of the drawing at (u, v) in the unit square."""
    if not inside_rounded_square(u, v, 0.04, 0.16):
        return (0.0, 0.0, 0.0, 0.0)
    # Border ring.
    if not inside_rounded_square(u, v, 0.08, 0.13):
        return (14.0, 24.0, 70.0, 255.0)
    if star(u, v, 0.34, 0.34, 0.22):
        core = star(u, v, 0.34, 0.34, 0.05)
        return (255.0, 255.0, 235.0, 255.0) if core else (255.0, 214.0, 64.0, 255.0)
    if arrow(u, v):
        return (70.0, 220.0, 110.0, 255.0)
    if box(u, v):
        return (225.0, 232.0, 245.0, 255.0)
    # Night-blue gradient, lighter towards the bottom.
    t = v
    return (24.0 + 30.0 * t, 44.0 + 60.0 * t, 110.0 + 90.0 * t, 255.0)


def render(size):
    """Rows of (r, g, b, a) byte tuples, top row first."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES) / size
                    v = (y + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = colour_at(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if acc[3] > 0:
                r, g, b = (acc[i] / acc[3] for i in range(3))
            else:
                r = g = b = 0.0
            row.append(tuple(int(round(c)) for c in (r, g, b, a)))
        rows.append(row)
    return rows


PALETTE_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette_256():
    levels = [0, 51, 102, 153, 204, 255]
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    colours += [(int(i * 255 / 41),) * 3 for i in range(1, 41)]
    return colours


def nearest(palette, rgb):
    return min(range(len(palette)), key=lambda i: sum((palette[i][k] - rgb[k]) ** 2 for k in range(3)))


def mask_rows(pixels):
    """The 1-bit AND mask, bottom row first: 1 where transparent."""
    size = len(pixels)
    stride = ((size + 31) // 32) * 4
    out = b""
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def bitmap_header(size, bits, colours):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, colours, 0)


def indexed_image(pixels, palette, bits):
    size = len(pixels)
    header = bitmap_header(size, bits, len(palette))
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in palette)
    stride = ((size * bits + 31) // 32) * 4
    cache = {}
    data = b""
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, p in enumerate(row):
            index = 0
            if p[3] >= 128:
                key = p[:3]
                if key not in cache:
                    cache[key] = nearest(palette, key)
                index = cache[key]
            if bits == 4:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            else:
                line[x] = index
        data += bytes(line)
    return header + table + data + mask_rows(pixels)


def rgba_image(pixels):
    size = len(pixels)
    data = b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for row in reversed(pixels) for p in row)
    return bitmap_header(size, 32, 0) + data + mask_rows(pixels)


def png_image(pixels):
    size = len(pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def build():
    renders = {size: render(size) for size in (256, 48, 32, 24, 16)}
    images = []  # (size, colour count, bit count, data)
    for size in (48, 32, 24, 16):
        images.append((size, 16, 4, indexed_image(renders[size], PALETTE_16, 4)))
    pal = palette_256()
    for size in (48, 32, 24, 16):
        images.append((size, 0, 8, indexed_image(renders[size], pal, 8)))
    images.append((256, 0, 32, png_image(renders[256])))
    for size in (48, 32, 24, 16):
        images.append((size, 0, 32, rgba_image(renders[size])))

    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, bits, data in images:
        side = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    out += b"".join(image[3] for image in images)
    return out


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "Kestravane.ico")
    with open(target, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
