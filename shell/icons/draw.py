#!/usr/bin/env python3
"""Draws quorvanta's icon set: an amber ring with a tail on a blue rounded
square. Pure Python (zlib only), so the icons can be redrawn anywhere:

    python3 shell/icons/draw.py

Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns next to
this script. Output is deterministic, so rerunning changes nothing unless the
drawing does.
"""
import math
import os
import struct
import zlib

BACKGROUND = (0x1F, 0x4E, 0x79)
MARK = (0xF5, 0xB6, 0x2A)
SAMPLES = 4  # per axis, for anti-aliasing

# Windows reads the icon group in this order; the first image is also the
# default window icon.
ICO_SIZES = [32, 16, 24, 48, 64, 256]
ICNS_ENTRIES = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128),
                (b"ic08", 256), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256)]


def in_rounded_square(x, y, lo=0.0625, hi=0.9375, r=0.18):
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_mark(x, y):
    d = math.hypot(x - 0.48, y - 0.47)
    if 0.165 <= d <= 0.27:
        return True
    # The tail: a thick segment leaving the ring towards the lower right.
    ax, ay, bx, by = 0.60, 0.59, 0.77, 0.76
    t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))) <= 0.06


def render(size):
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            square = mark = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if in_rounded_square(x, y):
                        square += 1
                        if in_mark(x, y):
                            mark += 1
            alpha = square / n
            if square == 0:
                row += bytes(4)
                continue
            m = mark / square
            colour = [round(b * (1 - m) + f * m) for b, f in zip(BACKGROUND, MARK)]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return head + entries + data


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(blob)) + blob for kind, blob in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    cache = {}

    def image(size):
        if size not in cache:
            cache[size] = png(size, render(size))
        return cache[size]

    outputs = {
        "32x32.png": image(32),
        "128x128.png": image(128),
        "128x128@2x.png": image(256),
        "icon.ico": ico([(s, image(s)) for s in ICO_SIZES]),
        "icon.icns": icns([(kind, image(s)) for kind, s in ICNS_ENTRIES]),
    }
    for name, data in outputs.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
