#!/usr/bin/env python3
"""Draws the programs' icons: an SVG each and PNGs in the hicolor sizes.

Pelorin: a camera back seen from the front, a dark rounded plate with a lens
ring and the red scan line across it.  Zenfro: the same plate with an arrow
pointing down into a chip.  Run it from anywhere; it rewrites the files
beside it (hicolor/<size>x<size>/apps/<name>.png and scalable/apps/<name>.svg).
"""
import math
import os
import struct
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
HERE = os.path.dirname(os.path.abspath(__file__))

PLATE = (0x2b, 0x31, 0x3b)
RING = (0xd8, 0xdc, 0xe2)
LENS = (0x10, 0x14, 0x1a)
LINE = (0xe0, 0x3a, 0x2e)
CHIP = (0x4c, 0xa3, 0x6a)


# Shapes on a 0..1 square: each answers whether a point is inside.
def rounded_square(x, y, margin=0.06, radius=0.16):
    lo, hi = margin, 1 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def pelorin(x, y):
    if not rounded_square(x, y):
        return None
    if rect(x, y, 0.14, 0.47, 0.86, 0.53):
        return LINE
    if circle(x, y, 0.5, 0.5, 0.20):
        return LENS
    if circle(x, y, 0.5, 0.5, 0.30):
        return RING
    return PLATE


def zenfro(x, y):
    if not rounded_square(x, y):
        return None
    if rect(x, y, 0.26, 0.62, 0.74, 0.84):
        return CHIP
    if rect(x, y, 0.44, 0.16, 0.56, 0.42):
        return RING
    # the arrow head: a triangle from (0.30, 0.40) and (0.70, 0.40) to (0.5, 0.58)
    if 0.40 <= y <= 0.58 and abs(x - 0.5) <= (0.58 - y) / 0.18 * 0.20:
        return RING
    return PLATE


def render(shape, size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = shape((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if covered:
                row += bytes([round(acc[0] / covered), round(acc[1] / covered), round(acc[2] / covered),
                              round(255 * covered / samples ** 2)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def hexcolour(c):
    return "#%02x%02x%02x" % c


def plate_svg(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">\n'
            f'  <rect x="0.06" y="0.06" width="0.88" height="0.88" rx="0.16" fill="{hexcolour(PLATE)}"/>\n'
            + body + '</svg>\n')


SVGS = {
    "pelorin": plate_svg(
        f'  <circle cx="0.5" cy="0.5" r="0.30" fill="{hexcolour(RING)}"/>\n'
        f'  <circle cx="0.5" cy="0.5" r="0.20" fill="{hexcolour(LENS)}"/>\n'
        f'  <rect x="0.14" y="0.47" width="0.72" height="0.06" fill="{hexcolour(LINE)}"/>\n'),
    "zenfro": plate_svg(
        f'  <rect x="0.26" y="0.62" width="0.48" height="0.22" fill="{hexcolour(CHIP)}"/>\n'
        f'  <rect x="0.44" y="0.16" width="0.12" height="0.26" fill="{hexcolour(RING)}"/>\n'
        f'  <polygon points="0.30,0.40 0.70,0.40 0.5,0.58" fill="{hexcolour(RING)}"/>\n'),
}
SHAPES = {"pelorin": pelorin, "zenfro": zenfro}


def main():
    for name, shape in SHAPES.items():
        for size in SIZES:
            folder = os.path.join(HERE, "hicolor", f"{size}x{size}", "apps")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name + ".png"), "wb") as f:
                f.write(render(shape, size))
        folder = os.path.join(HERE, "hicolor", "scalable", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".svg"), "w") as f:
            f.write(SVGS[name])


if __name__ == "__main__":
    main()
