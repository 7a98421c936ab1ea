#!/usr/bin/env python3
"""Compares a screenshot region with a region of a reference picture, pixel by pixel.

    scripts/png-compare.py SHOT.png X Y REFERENCE.png RX RY W H [TOLERANCE [SHARE]]

Succeeds when at least SHARE (default 0.99) of the W x H pixels of SHOT at (X, Y) match
REFERENCE at (RX, RY) within TOLERANCE per channel (default 8). 8-bit RGB or RGBA PNGs without interlace. Standard
library only.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError(path + ": only 8-bit RGB/RGBA without interlace")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def pixel(picture, x, y):
    _, _, channels, rows = picture
    return rows[y][x * channels:x * channels + 3]


def main():
    shot = read_png(sys.argv[1])
    x, y = int(sys.argv[2]), int(sys.argv[3])
    ref = read_png(sys.argv[4])
    rx, ry, w, h = (int(v) for v in sys.argv[5:9])
    tolerance = int(sys.argv[9]) if len(sys.argv) > 9 else 8
    wanted = float(sys.argv[10]) if len(sys.argv) > 10 else 0.99
    same = 0
    for j in range(h):
        for i in range(w):
            a, b = pixel(shot, x + i, y + j), pixel(ref, rx + i, ry + j)
            if all(abs(a[k] - b[k]) <= tolerance for k in range(3)):
                same += 1
    share = same / float(w * h)
    print("%.1f%% of %dx%d pixels match" % (100 * share, w, h))
    return 0 if share >= wanted else 1


if __name__ == "__main__":
    sys.exit(main())
