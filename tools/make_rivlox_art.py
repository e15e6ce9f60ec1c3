#!/usr/bin/env python3
"""Draws the updater's pictures: the program icon (the suite's shield), the three state
icons of the index page (running, successful, failed), the index page's animation strip
(four 32x32 frames) with its mask, and the header picture of the wizard pages.

    make_rivlox_art.py OUTPUT_FOLDER

Writes rivlox.ico, running.ico, successful.ico, failed.ico, check_status.bmp,
check_status_mask.bmp and header_pic.bmp.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_setup_art import bmp24, ico, shield_colour  # noqa: E402


def bmp1(width, height, bit):
    """A bottom-up monochrome BMP; bit(x, y) is 1 for white (transparent in a mask)."""
    stride = ((width + 31) // 32) * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            if bit(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    data = b"".join(rows)
    palette = b"\0\0\0\0\xff\xff\xff\0"
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + 8 + len(data), 0, 0, 62)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(data), 2835, 2835, 2, 0)
    return header + info + palette + data


def disc(x, y, size):
    """Distance of a pixel centre from the middle of a size x size square, in radii."""
    c = (size - 1) / 2.0
    return math.hypot(x - c, y - c) / (size / 2.0 - 0.5)


def badge(colour, mark):
    """An icon pixel function: a shaded disc of `colour` with a white mark."""
    def pixel(x, y, size):
        d = disc(x, y, size)
        if d > 1.0:
            return None
        if mark(x / float(size), y / float(size)):
            return (255, 255, 255)
        shade = 1.0 - 0.35 * d
        return tuple(int(c * shade) for c in colour)
    return pixel


def near_segment(px, py, ax, ay, bx, by, width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy)) <= width


def check_mark(u, v):
    return (near_segment(u, v, 0.26, 0.52, 0.43, 0.70, 0.07) or
            near_segment(u, v, 0.43, 0.70, 0.76, 0.32, 0.07))


def cross_mark(u, v):
    return (near_segment(u, v, 0.30, 0.30, 0.70, 0.70, 0.07) or
            near_segment(u, v, 0.70, 0.30, 0.30, 0.70, 0.07))


def arrow_mark(u, v):
    # Two arcs of a circle with arrow heads: "working".
    r = math.hypot(u - 0.5, v - 0.5)
    a = math.atan2(v - 0.5, u - 0.5)
    ring = 0.20 <= r <= 0.29
    gap = (-0.4 < a < 0.2) or (2.74 < a or a < -2.94)
    return ring and not gap


def strip_frame(frame, x, y):
    """Frame `frame` of the animation: a ring of eight dots, one of them lit."""
    c = 15.5
    for k in range(8):
        a = 2 * math.pi * k / 8
        dx, dy = c + 10 * math.cos(a), c + 10 * math.sin(a)
        if math.hypot(x - dx, y - dy) <= 3.2:
            lit = (k == frame * 2) or (k == frame * 2 + 1)
            return (40, 120, 215) if lit else (170, 190, 215)
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    write("rivlox.ico", ico([32, 16]))
    write("running.ico", ico([32, 16], badge((40, 120, 215), arrow_mark)))
    write("successful.ico", ico([32, 16], badge((40, 160, 60), check_mark)))
    write("failed.ico", ico([32, 16], badge((210, 45, 40), cross_mark)))

    def strip(x, y):
        c = strip_frame(x // 32, x % 32, y)
        return c if c else (255, 0, 255)
    write("check_status.bmp", bmp24(128, 32, strip))
    write("check_status_mask.bmp", bmp1(128, 32, lambda x, y: strip_frame(x // 32, x % 32, y) is None))

    def header(x, y):
        c = shield_colour(x - 4, y - 1, 26, 30)
        return c if c else (255, 255, 255)
    write("header_pic.bmp", bmp24(36, 32, header))


if __name__ == "__main__":
    main()
