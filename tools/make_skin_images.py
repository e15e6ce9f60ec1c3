#!/usr/bin/env python3
"""Draws the images of the tray's sample skin into the skin's image folder: the prompt's
frame pieces and danger banner, the balloons' title bands, close buttons and link icons.

    make_skin_images.py IMAGE_FOLDER
    make_skin_images.py --test-bitmap FILE.bmp   (a 12 x 8 bitmap in two colours)
"""
import os
import sys

from make_setup_art import bmp24

BLUE_DARK = (34, 86, 160)
BLUE_LIGHT = (92, 148, 214)


def vertical(top, bottom, height):
    """A colour function of y fading from top to bottom."""
    def colour(y):
        t = y / float(max(1, height - 1))
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    return colour


def title_bar(x, y):
    return vertical(BLUE_LIGHT, BLUE_DARK, 28)(y)


def title_bar_left(x, y):
    return (20, 52, 110) if x == 0 or y == 0 else title_bar(x, y)


def title_bar_right(x, y):
    return (20, 52, 110) if x == 3 or y == 0 else title_bar(x, y)


def side(edge_x):
    def pixel(x, y):
        return (20, 52, 110) if x == edge_x else BLUE_DARK
    return pixel


def bottom_piece(x, y, corner=None):
    if y == 3 or x == corner:
        return (20, 52, 110)
    return BLUE_DARK


def danger_banner(x, y):
    """458 x 72: a warm band with a warning triangle at the left."""
    base = vertical((255, 246, 232), (250, 214, 170), 72)(y)
    # A triangle 40 wide at 10,14 with its tip at the top.
    tx, ty, size = x - 10, y - 14, 44
    if 0 <= ty < size:
        half = ty / 2.0 + 1
        if abs(tx - size / 2.0) <= half:
            edge = abs(tx - size / 2.0) > half - 3 or ty > size - 4
            mark = abs(tx - size / 2.0) < 2.5 and (10 < ty < 30 or 33 < ty < 38)
            if mark:
                return (60, 30, 10)
            return (200, 40, 20) if edge else (250, 190, 40)
    if y == 71:
        return (220, 170, 120)
    return base


def band(top, bottom):
    fade = vertical(top, bottom, 20)
    return lambda x, y: fade(y)


def close_button(main):
    """16 x 16: a cross on a rounded square of the band's colour."""
    def pixel(x, y):
        if (x in (0, 15) and y in (0, 15)):
            return main
        on_cross = abs(x - y) <= 1 or abs(x + y - 15) <= 1
        if 3 <= x <= 12 and 3 <= y <= 12 and on_cross:
            return (255, 255, 255)
        return tuple(min(255, c + 30) for c in main)
    return pixel


def info_icon(main):
    """16 x 16: a round badge with an 'i'."""
    def pixel(x, y):
        dx, dy = x - 7.5, y - 7.5
        if dx * dx + dy * dy > 56:
            return (255, 255, 255)
        if abs(dx) < 1.5 and (-5 < dy < -2.5 or -1 < dy < 5):
            return (255, 255, 255)
        return main
    return pixel


IMAGES = [
    ("left_title_bar.bmp", 4, 28, title_bar_left),
    ("title_bar.bmp", 8, 28, title_bar),
    ("right_title_bar.bmp", 4, 28, title_bar_right),
    ("left_client.bmp", 4, 8, side(0)),
    ("right_client.bmp", 4, 8, side(3)),
    ("left_bottom.bmp", 4, 4, lambda x, y: bottom_piece(x, y, 0)),
    ("bottom.bmp", 8, 4, lambda x, y: bottom_piece(x, y)),
    ("right_bottom.bmp", 4, 4, lambda x, y: bottom_piece(x, y, 3)),
    ("pop_title_danger.bmp", 458, 72, danger_banner),
    ("tt_bg_green.bmp", 270, 20, band((92, 178, 92), (40, 128, 48))),
    ("tt_bg_red.bmp", 270, 20, band((214, 92, 80), (168, 36, 28))),
    ("tt_close_green.bmp", 16, 16, close_button((40, 128, 48))),
    ("tt_close_red.bmp", 16, 16, close_button((168, 36, 28))),
    ("tt_info.bmp", 16, 16, info_icon((40, 128, 48))),
    ("tt_info_fixed.bmp", 16, 16, info_icon((200, 40, 20))),
]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--test-bitmap":
        with open(sys.argv[2], "wb") as f:
            f.write(bmp24(12, 8, lambda x, y: (255, 0, 0) if x < 6 else (0, 0, 255)))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, width, height, pixel in IMAGES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bmp24(width, height, pixel))


if __name__ == "__main__":
    main()
