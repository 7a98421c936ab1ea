#!/usr/bin/env python3
"""Writes the seed inputs of the client settings file fuzz target into fuzz/corpus/client_config/.
Each seed is a whole clconfig.cfg: magic and port (32-bit little-endian), 64 address bytes,
64 password bytes as stored, then the saved view (eight 32-bit values)."""
import struct

from seed_files import write_seeds


def text(value):
    return value.ljust(64, b"\x00")


def record(magic=1333, port=21920, address=text(b"255.255.255.255"), password=bytes(64),
           view=(0,) * 8):
    return struct.pack("<ii", magic, port) + address + password + struct.pack("<8i", *view)


SERVER_FILE = struct.pack("<9i", 1331, 96, 25, 1, 50, 0, 10, 21920, 0) + bytes(64)

SEEDS = {
    "valid_defaults": record(),
    "valid_saved_view": record(port=5900, address=text(b"192.168.1.20"),
                               password=text(b"secret"),
                               view=(1024, 768, 100, 50, 400, 235, 320, 240)),
    "longer_file": record() + b"trailing bytes after the record",
    "short_167": record()[:167],
    "empty": b"",
    "server_file": SERVER_FILE,
    "server_marker": record(magic=1331),
    "texts_unterminated": record(address=b"A" * 64, password=b"\xff" * 64),
    "hostile_values": record(port=-1, view=(-1, 0x7FFFFFFF, -0x80000000, 0x7FFFFFFF,
                                            0, -5, 100000, -100000)),
}


if __name__ == "__main__":
    write_seeds(SEEDS, "client_config")
