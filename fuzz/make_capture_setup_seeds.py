#!/usr/bin/env python3
"""Writes the seed inputs of the capture setup fuzz target into fuzz/corpus/capture_setup/.
Header: screen width - 1 and height - 1 (16 bits each), block size, set-up (bit 0 JPEG, bits 1-2
frame pump steps, bit 3 block lists of exactly the block count). Then 32-byte records: a
ClientSettings record, the block list length (16 bits), the list's fill byte (0xFF: the blocks'
own versions) and where the screen changes."""
import struct

from seed_files import write_seeds


def header(width, height, block, setup):
    return struct.pack("<HHBB", width - 1, height - 1, block, setup)


def record(x, y, vw, vh, rw, rh, seq=1, list_length=0, fill=0, change=0):
    return struct.pack("<iiiiiiHHHBB", x, y, vw, vh, rw, rh, seq, 0, list_length, fill, change)


I32_MAX = 0x7FFFFFFF
I32_MIN = -0x80000000

SEEDS = {
    "normal": header(200, 150, 16, 0x0A) + record(10, 5, 64, 48, 64, 48, fill=0xFF, change=3),
    "scaled": header(300, 200, 32, 0x03) + record(0, 0, 120, 90, 300, 200, change=9)
    + record(40, 30, 100, 100, 50, 50, 2, list_length=70, fill=1, change=20),
    "zero": header(100, 100, 0, 0x0A) + record(0, 0, 0, 0, 0, 0, 0),
    "negative": header(120, 90, 8, 0x0C) + record(-50, -50, -1, -7, -30, -30, fill=0xFF)
    + record(-5, -3, 40, 30, 20, 20, 2, fill=0, change=5),
    "huge": header(300, 300, 160, 0x06) + record(0, 0, I32_MAX, I32_MAX, I32_MAX, I32_MAX,
                                                 list_length=65535, fill=7)
    + record(I32_MAX, I32_MAX, 100000, 100000, 1, 1, 2),
    "off_screen": header(64, 48, 16, 0x08) + record(5000, 5000, 32, 32, 32, 32, fill=0xFF)
    + record(I32_MIN, I32_MIN, 64, 48, 64, 48, 2, change=1)
    + record(63, 47, 64, 48, 1, 1, 3, fill=2, change=2),
    "tiny_screen": header(1, 1, 255, 0x0E) + record(0, 0, 1, 1, 1, 1, fill=0xFF),
    "small_blocks": header(300, 300, 1, 0x0A) + record(0, 0, 300, 300, 300, 300, fill=0xFF,
                                                       change=77),
}


if __name__ == "__main__":
    write_seeds(SEEDS, "capture_setup")
