#!/usr/bin/env python3
"""Draws the tray's pictures: the window icon (108) and the notification-area icon (129)
as a shield with the bars of a gate, the module list's images (132: six 16x16 images
on green, which is the mask colour) and the list header's background (133).

    make_tray_art.py OUTPUT_FOLDER

Module images, in strip order: 0 automatic/allow, 1 the same not chosen, 2 deny,
3 deny not chosen, 4 ask, 5 ask not chosen.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_setup_art import bmp24, ico, shield  # noqa: E402

MASK = (0, 255, 0)


def shield_colour(x, y, w, h, body):
    """The suite's shield in the body colour given, None outside."""
    if not shield(x, y, w, h):
        return None
    border = max(1, w // 14)
    inner = all(shield(x + dx, y + dy, w, h)
                for dx, dy in ((border, 0), (-border, 0), (0, border), (0, -border)))
    if not inner:
        return (230, 236, 242)
    inner_w = w - 4 * border
    pos = x - 2 * border
    if 0 <= pos < inner_w and h * 0.2 <= y <= h * 0.8:
        slot = inner_w / 4.0
        if (pos % slot) < slot * 0.38:
            return (214, 222, 230)
    r, g, b = body
    shade = int(40 * y / h)
    return (min(255, r + shade), min(255, g + shade), min(255, b + shade))


def icon_pixel(body):
    return lambda x, y, size: shield_colour(x - 1, y, size - 2, size, body)


def module_image(index, x, y):
    """One 16x16 picture of the strip; grey when the action is not the chosen one."""
    chosen = index % 2 == 0
    kind = index // 2  # 0 automatic/allow, 1 deny, 2 ask
    dx, dy = x - 7.5, y - 7.5
    d = (dx * dx + dy * dy) ** 0.5
    if d > 7.2:
        return MASK
    colours = [(46, 139, 87), (200, 48, 40), (230, 140, 20)]
    c = colours[kind] if chosen else (150, 150, 150)
    if d > 6.0:
        return tuple(max(0, v - 50) for v in c)
    mark = False
    if kind == 0:  # a tick
        mark = (abs(y - (x + 3)) < 1.2 and 3 <= x <= 7) or (abs(y - (17 - x)) < 1.2 and 7 <= x <= 12)
    elif kind == 1:  # a cross
        mark = (abs(dx - dy) < 1.3 or abs(dx + dy) < 1.3) and d < 4.8
    else:  # a question mark
        ring = 2.0 <= ((x - 7.5) ** 2 + (y - 5.5) ** 2) ** 0.5 <= 3.4 and not (y > 5.5 and x < 7.5)
        mark = ring or (7 <= x <= 8 and 8 <= y <= 10) or (7 <= x <= 8 and 12 <= y <= 13)
    return (255, 255, 255) if mark else c


def module_strip(x, y):
    return module_image(x // 16, x % 16, y)


def header_back(x, y):
    top, bottom = (246, 250, 244), (214, 230, 208)
    if y == 25:
        return (150, 190, 140)
    t = y / 25.0
    return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "nwaltray_window.ico"), "wb") as f:
        f.write(ico([32, 16], icon_pixel((24, 92, 160))))
    with open(os.path.join(out, "nwaltray_tray.ico"), "wb") as f:
        f.write(ico([16, 32], icon_pixel((30, 120, 60))))
    with open(os.path.join(out, "module_images.bmp"), "wb") as f:
        f.write(bmp24(96, 16, module_strip))
    with open(os.path.join(out, "header_back.bmp"), "wb") as f:
        f.write(bmp24(8, 26, header_back))


if __name__ == "__main__":
    main()
