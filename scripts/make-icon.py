#!/usr/bin/env python3
"""Draws icon 128 of both programs: a desktop monitor with a handheld in front of it.

Writes resources/lumivo.png (64 x 64) and resources/lumivo.ico (16, 32 and 48 pixels, each
stored as PNG). Uses only the standard library, so the output is the same everywhere.
"""
import struct
import sys
import zlib
from pathlib import Path

SUPERSAMPLE = 4


def rounded_rect(x0, y0, x1, y1, radius):
    """A test for points inside a rectangle with rounded corners (unit square coordinates)."""
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


# Shapes painted in order, later ones over earlier ones: (inside-test, RGBA colour).
SHAPES = [
    (rounded_rect(0.04, 0.10, 0.86, 0.70, 0.06), (0x1f, 0x3a, 0x5f, 255)),  # monitor frame
    (rounded_rect(0.09, 0.15, 0.81, 0.63, 0.02), (0x5b, 0xa8, 0xe0, 255)),  # screen
    (rounded_rect(0.38, 0.70, 0.52, 0.80, 0.00), (0x1f, 0x3a, 0x5f, 255)),  # stand
    (rounded_rect(0.26, 0.80, 0.64, 0.86, 0.03), (0x1f, 0x3a, 0x5f, 255)),  # foot
    (rounded_rect(0.60, 0.36, 0.96, 0.96, 0.05), (0x3b, 0x2a, 0x12, 255)),  # handheld body
    (rounded_rect(0.64, 0.41, 0.92, 0.78, 0.01), (0xf5, 0xa6, 0x23, 255)),  # handheld screen
    (rounded_rect(0.74, 0.83, 0.82, 0.91, 0.04), (0xf5, 0xa6, 0x23, 255)),  # D-pad
]


def render(size):
    """RGBA rows of the icon at size x size, antialiased by supersampling."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    colour = (0, 0, 0, 0)
                    for inside, rgba in SHAPES:
                        if inside(x, y):
                            colour = rgba
                    for i in range(4):
                        acc[i] += colour[i] * (colour[3] if i < 3 else 1)
            alpha = acc[3]
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / alpha), round(acc[1] / alpha),
                              round(acc[2] / alpha), round(alpha / (n * n))])
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    resources = Path(sys.argv[1] if len(sys.argv) > 1 else
                     Path(__file__).resolve().parent.parent / "resources")
    (resources / "lumivo.png").write_bytes(png(64))
    (resources / "lumivo.ico").write_bytes(ico([16, 32, 48]))


if __name__ == "__main__":
    main()
