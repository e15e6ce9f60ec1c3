#!/usr/bin/env python3
"""Draws the installer front-ends' pictures: the wizard's watermark (164x314) and
header (49x49) bitmaps and the programs' icon (32x32 and 16x16), a shield with the
bars of a gate on it.

    make_setup_art.py WATERMARK.bmp HEADER.bmp ICON.ico
"""
import struct
import sys


def shield(x, y, w, h):
    """True inside a shield of size w x h whose top-left corner is at 0,0."""
    if x < 0 or x >= w or y < 0 or y >= h:
        return False
    cx = (w - 1) / 2.0
    if y < h * 0.55:
        return True
    # The lower part narrows to a point.
    t = (y - h * 0.55) / (h * 0.45)
    half = (w / 2.0) * (1.0 - t * t)
    return abs(x - cx) <= half


def shield_colour(x, y, w, h):
    """The shield's colour at x,y (inside it), None outside."""
    if not shield(x, y, w, h):
        return None
    border = max(1, w // 14)
    inner = all(shield(x + dx, y + dy, w, h)
                for dx, dy in ((border, 0), (-border, 0), (0, border), (0, -border)))
    if not inner:
        return (230, 236, 242)
    bars = 4
    inner_w = w - 4 * border
    pos = x - 2 * border
    if 0 <= pos < inner_w and h * 0.18 <= y <= h * 0.82:
        slot = inner_w / float(bars)
        if (pos % slot) < slot * 0.38:
            return (205, 214, 224)
    if abs(y - h * 0.3) < max(1, h // 20):
        return (205, 214, 224)
    return (24 + int(40 * y / h), 92 + int(50 * y / h), 160 + int(40 * y / h))


def bmp24(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def watermark(x, y):
    top, bottom = (18, 58, 104), (6, 22, 48)
    t = y / 313.0
    base = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    c = shield_colour(x - 37, y - 70, 90, 110)
    return c if c else base


def header(x, y):
    c = shield_colour(x - 7, y - 4, 36, 42)
    return c if c else (255, 255, 255)


def shield_icon_pixel(x, y, size):
    return shield_colour(x - 1, y, size - 2, size)


def icon_image(size, pixel=shield_icon_pixel):
    """A 32-bit DIB with alpha for an icon entry; pixel(x, y, size) gives (r, g, b) or None."""
    w = h = size
    pixels = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            c = pixel(x, y, size)
            if c:
                pixels += bytes((c[2], c[1], c[0], 255))
            else:
                pixels += b"\0\0\0\0"
    mask_stride = ((w + 31) // 32) * 4
    mask = b"\0" * (mask_stride * h)
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return info + bytes(pixels) + mask


def ico(sizes, pixel=shield_icon_pixel):
    images = [icon_image(s, pixel) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(bmp24(164, 314, watermark))
    with open(sys.argv[2], "wb") as f:
        f.write(bmp24(49, 49, header))
    with open(sys.argv[3], "wb") as f:
        f.write(ico([32, 16]))


if __name__ == "__main__":
    main()
