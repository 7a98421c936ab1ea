#!/usr/bin/env python3
"""Draws resources/demo-screen.png: a desktop-like picture (gradient background, two windows
with title bars and lines of 'text', a task bar) that `make run` serves as the screen.

    make-demo-screen.py [PATH [WIDTHxHEIGHT]]    (default: resources/demo-screen.png 1024x768)"""
import struct
import sys
import zlib

W, H = 1024, 768


def pixel(x, y):
    # Task bar along the bottom.
    if y >= H - 32:
        return (40, 44, 52) if x > 90 else (30, 120, 200)
    # Windows: (left, top, right, bottom, title colour).
    for (l, t, r, b, title) in ((80, 70, 620, 460, (52, 101, 164)),
                                (420, 300, 960, 680, (115, 52, 140))):
        if l <= x < r and t <= y < b:
            if y < t + 26:
                return title
            row, col = (y - t - 40) // 18, (x - l - 14) // 9
            if y >= t + 40 and x >= l + 14 and (x - l - 14) % 9 in (1, 2, 4) \
                    and (y - t - 40) % 18 < 9 and x < r - 40 - (row * 37) % 160 \
                    and (col + row * 3) % 7 != 0 and ((x // 3 + y // 2) % 3 != 0):
                return (20, 20, 20)  # glyph-like strokes on the page
            return (246, 246, 242)
    # Background gradient with a soft diagonal pattern.
    return (20 + x * 60 // W, 70 + y * 90 // H, 140 + ((x + y) // 24 % 2) * 12)


def main(path):
    raw = bytearray()
    for y in range(H):
        raw.append(0)
        for x in range(W):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    if len(sys.argv) > 2:
        W, H = (int(n) for n in sys.argv[2].split("x"))
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/demo-screen.png")
