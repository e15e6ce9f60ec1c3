#!/usr/bin/env python3
"""Writes a product data file (oem.dat / zeb.dat) from "id = value" lines.

    make_product_data.py features.txt out.dat

Lines are "id = value" (decimal or 0x-hex), '#' starts a comment. Ids are grouped
into records by their high 16 bits (slot, at most 4); ids missing between a
record's lowest and highest id get entries of value 0. The image is stored as a
literal-only packed stream, which the updater's depacker reads like any other.
"""
import struct
import sys

ROOT, RECORD, ENTRY, TRAILER, FILE_TYPE = 0x0100, 0x0101, 0x0102, 0x0FFF, 0x0100


def build_image(features):
    spans = {}
    for fid in sorted(features):
        slot = fid >> 16
        if slot >= 4 or fid & 0xFFFF == 0:
            raise ValueError("id 0x%x cannot be stored" % fid)
        lo, hi = spans.get(slot, (fid, fid))
        spans[slot] = (min(lo, fid), max(hi, fid))
    count = max(spans) + 1 if spans else 0
    img = bytearray(32 + 4 * count)
    struct.pack_into("<HHI", img, 0, ROOT, 28 + 4 * count, 1)
    struct.pack_into("<I", img, 28, count)
    total = 0
    for slot in range(count):
        lo, hi = spans.get(slot, ((slot << 16) + 1, (slot << 16)))
        n = hi - lo + 1
        rec = len(img)
        struct.pack_into("<I", img, 32 + 4 * slot, rec)
        img += bytes(12 + 4 * n)
        struct.pack_into("<HHII", img, rec, RECORD, 8 + 4 * n, lo - 1, n)
        for k in range(n):
            e = len(img)
            struct.pack_into("<I", img, rec + 12 + 4 * k, e)
            img += struct.pack("<HHII", ENTRY, 8, lo + k, features.get(lo + k, 0))
        total += n
    struct.pack_into("<I", img, 8, total)
    img += struct.pack("<HHI", TRAILER, 4, 0)
    if len(img) > 0xFFFF:
        raise ValueError("image too large")
    return bytes(img)


def pack_literals(data):
    """First byte as is; then one 0 tag bit per literal; end marker 110 + byte 0."""
    out = bytearray(data[:1])
    state = {"tag": None, "bits": 0}

    def bit(b):
        if state["bits"] == 0:
            state["tag"] = len(out)
            out.append(0)
            state["bits"] = 8
        state["bits"] -= 1
        if b:
            out[state["tag"]] |= 1 << state["bits"]

    for byte in data[1:]:
        bit(0)
        out.append(byte)
    for b in (1, 1, 0):
        bit(b)
    out.append(0)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    features = {}
    for line in open(sys.argv[1], encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        key, value = (p.strip() for p in line.split("=", 1))
        features[int(key, 0)] = int(value, 0)
    image = build_image(features)
    with open(sys.argv[2], "wb") as f:
        f.write(struct.pack("<HH", FILE_TYPE, len(image)) + pack_literals(image))


if __name__ == "__main__":
    main()
