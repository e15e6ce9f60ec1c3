#!/usr/bin/env python3
"""Draws the pictures of the updater's download and update pages: the four row images
of the download list (listed, downloading, failed, done), the five icons of the run
report, the picture on the update page's left strip and the hand cursor of the
report's links. Transparent parts of the strips are magenta (0xFF00FF).

    make_rivlox_page_art.py OUTPUT_FOLDER

Writes download_status.bmp (64x16), report_icons.bmp (80x16), update_picture.bmp
(166x298) and hand.cur (32x32).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_setup_art import bmp24, shield_colour  # noqa: E402
from make_rivlox_art import arrow_mark, check_mark, cross_mark, disc  # noqa: E402

MAGENTA = (255, 0, 255)


def badge_pixel(colour, mark, x, y, size=16):
    """A shaded disc of `colour` with a white mark, None outside the disc."""
    d = disc(x, y, size)
    if d > 1.0:
        return None
    if mark and mark(x / float(size), y / float(size)):
        return (255, 255, 255)
    shade = 1.0 - 0.35 * d
    return tuple(int(c * shade) for c in colour)


def page_mark(u, v):
    # A sheet with two lines: a file waiting in the list.
    return (0.32 <= u <= 0.68 and abs(v - 0.42) < 0.05) or (0.32 <= u <= 0.68 and abs(v - 0.6) < 0.05)


def info_mark(u, v):
    return math.hypot(u - 0.5, v - 0.3) < 0.08 or (abs(u - 0.5) < 0.06 and 0.42 <= v <= 0.75)


def strip(images):
    """A 16-pixel high strip of 16x16 images; each image is (colour, mark)."""
    def pixel(x, y):
        colour, mark = images[x // 16]
        c = badge_pixel(colour, mark, x % 16, y)
        return c if c else MAGENTA
    return bmp24(16 * len(images), 16, pixel)


def update_picture(x, y):
    # A tall blue panel with the suite's shield, lighter towards the bottom.
    top, bottom = (26, 74, 132), (150, 190, 228)
    t = y / 297.0
    base = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    c = shield_colour(x - 38, y - 70, 90, 110)
    return c if c else base


def hand_cursor():
    """A 32x32 monochrome cursor of a pointing hand, hot spot at the finger tip."""
    rows = [
        "     ##         ",
        "    #..#        ",
        "    #..#        ",
        "    #..#        ",
        "    #..###      ",
        "    #..#..###   ",
        "    #..#..#..## ",
        " ## #..#..#..#.#",
        "#..##........#.#",
        "#...#..........#",
        " #.............#",
        " #.............#",
        "  #............#",
        "  #...........# ",
        "   #..........# ",
        "   #.........#  ",
        "    #........#  ",
        "    ##########  ",
    ]
    w = h = 32
    # AND mask 1 = transparent; XOR 1 = white where AND is 0.
    and_rows, xor_rows = [], []
    for y in range(h - 1, -1, -1):
        a, x_ = bytearray(4), bytearray(4)
        for x in range(w):
            ch = rows[y][x] if y < len(rows) and x < len(rows[y]) else " "
            if ch == " ":
                a[x // 8] |= 0x80 >> (x % 8)
            elif ch == ".":
                x_[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(a))
        xor_rows.append(bytes(x_))
    palette = b"\0\0\0\0\xff\xff\xff\0"
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    image = info + palette + b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", w, h, 2, 0, 5, 0, len(image), 6 + 16)
    return header + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    write("download_status.bmp", strip([((150, 160, 175), page_mark),
                                        ((40, 120, 215), arrow_mark),
                                        ((210, 45, 40), cross_mark),
                                        ((40, 160, 60), check_mark)]))
    write("report_icons.bmp", strip([((40, 160, 60), check_mark),
                                     ((40, 120, 215), info_mark),
                                     ((230, 160, 20), info_mark),
                                     ((210, 45, 40), cross_mark),
                                     ((40, 120, 215), arrow_mark)]))
    write("update_picture.bmp", bmp24(166, 298, update_picture))
    write("hand.cur", hand_cursor())


if __name__ == "__main__":
    main()
