#!/usr/bin/env python3
"""Pads a program image with zero bytes (an overlay) to an exact size.

    pad_image.py FILE SIZE

Fails, leaving the file alone, when it is already larger than SIZE.
"""
import os
import sys


def main():
    path, size = sys.argv[1], int(sys.argv[2])
    have = os.path.getsize(path)
    if have > size:
        sys.exit("%s: %d bytes, more than the %d the image may have" % (path, have, size))
    with open(path, "ab") as f:
        f.write(b"\0" * (size - have))


if __name__ == "__main__":
    main()
