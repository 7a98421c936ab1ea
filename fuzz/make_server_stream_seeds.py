#!/usr/bin/env python3
"""Writes the seed inputs of the server stream fuzz target into fuzz/corpus/server_stream/.
Byte 0: bit 0 = log in first, bits 1-6 = piece size - 1, bit 7 = stall past the frame deadline
before the last piece and after it; then the client's byte stream."""
import struct

from seed_files import write_seeds


def frame(kind, payload=b""):
    return struct.pack("<ii", kind, len(payload)) + payload


def settings(x, y, vw, vh, rw, rh, seq):
    return struct.pack("<iiiiiiHH", x, y, vw, vh, rw, rh, seq, 0)


SEEDS = {
    "settings_preview_input": b"\x0f" + frame(1, settings(10, 5, 64, 48, 128, 96, 2))
    + frame(2) + frame(3, struct.pack("<iii", 10, 20, 1)) + frame(3, struct.pack("<iii", 10, 20, 0))
    + frame(4, struct.pack("<HH", 65, 3)),
    "verify_lists": b"\x21" + frame(5, bytes(170)) + frame(5, bytes(169)) + frame(5, b"\x01" * 170),
    "hostile_settings": b"\x01" + frame(1, settings(-50, -50, 0, -1, 100000, 7, 3))
    + frame(1, settings(190, 140, 5000, 5000, 1, 1, 4)) + frame(2, b"xyz"),
    "not_logged_in": b"\x00" + frame(1, settings(0, 0, 1, 1, 1, 1, 1)) + frame(9, b"bye\x00"),
    "bad_lengths": b"\x03" + frame(0, bytes(43)) + struct.pack("<ii", 3, -7) + frame(7, bytes(8)),
    "oversized": b"\x01" + struct.pack("<ii", 5, 0x7FFFFFFF),
    "drop_text": b"\x01" + frame(9, b"%s%n" * 80),
    # Seven header bytes, then the eighth (a negative length) after the deadline.
    "stall_in_header": b"\x81" + struct.pack("<ii", 2, -2),
    # A settings payload that stops short and stalls; the last bytes come too late.
    "stall_in_payload": b"\x8f" + frame(2) + frame(1, settings(1, 2, 64, 48, 64, 48, 5))[:-3],
}


if __name__ == "__main__":
    write_seeds(SEEDS, "server_stream")
