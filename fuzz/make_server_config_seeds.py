#!/usr/bin/env python3
"""Writes the seed inputs of the server settings file fuzz target into fuzz/corpus/server_config/.
Each seed is a whole svconfig.cfg: magic, block size, frame interval, blocks per frame, hold-off,
JPEG, quality, port, tray icon (32-bit little-endian), then 64 password bytes as stored."""
import struct

from seed_files import write_seeds


def record(magic=1331, block=96, interval=25, blocks=1, holdoff=50, jpeg=0, quality=10,
           port=21920, tray=0, password=bytes(64)):
    return struct.pack("<9i", magic, block, interval, blocks, holdoff, jpeg, quality, port,
                       tray) + password


SEEDS = {
    "valid_defaults": record(),
    "valid_jpeg_tray": record(block=32, interval=40, blocks=16, holdoff=7, jpeg=1, quality=75,
                              port=5900, tray=1, password=b"secret".ljust(64, b"\x00")),
    "short_99": record()[:99],
    "long_101": record() + b"\x00",
    "empty": b"",
    "client_marker": record(magic=1333),
    "below_ranges": record(block=0, interval=0, blocks=0, holdoff=-1, jpeg=-5, quality=-1,
                           port=0, tray=-1),
    "above_ranges": record(block=200, interval=5000, blocks=100000, holdoff=0x7FFFFFFF, jpeg=2,
                           quality=101, port=0x7FFFFFFF, tray=7),
    "extremes": record(block=-0x80000000, interval=0x7FFFFFFF, blocks=-0x80000000,
                       quality=0x7FFFFFFF, port=-0x80000000),
    "port_above_16_bits": record(port=70000),
    "password_unterminated": record(password=b"\xff" * 64),
}


if __name__ == "__main__":
    write_seeds(SEEDS, "server_config")
