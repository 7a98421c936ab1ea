#!/usr/bin/env python3
"""Writes the seed inputs of the web stream fuzz target into fuzz/corpus/web_stream/.
Byte 0: bit 0 = a good upgrade request first, bit 7 = and a login message after it, bits 1-6 =
piece size - 1; then the connection's byte stream."""
import struct

from seed_files import write_seeds


def frame(kind, payload=b""):
    return struct.pack("<ii", kind, len(payload)) + payload


def message(opcode, payload, fin=True, mask=b"\x11\x22\x33\x44", masked=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    bit = 0x80 if masked else 0
    n = len(payload)
    if n < 126:
        head += bytes([bit | n])
    elif n < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if not masked:
        return head + payload
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def get(path, extra=b""):
    return b"GET " + path + b" HTTP/1.1\r\nHost: h\r\n" + extra + b"\r\n"


SEEDS = {
    "page_and_files": b"\x1e" + get(b"/") + get(b"/index.html?x") + get(b"/nothing")
    + b"HEAD / HTTP/1.0\r\n\r\n",
    "bad_requests": b"\x3e" + b"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc",
    "malformed": b"\x0a" + b"GET /\xff HTTP/1.1\r\n\r\n",
    "oversized_head": b"\x7e" + b"GET / HTTP/1.1\r\nX: " + b"a" * 17000 + b"\r\n\r\n",
    "bad_upgrade": b"\x3e" + get(b"/socket", b"Upgrade: websocket\r\nConnection: upgrade\r\n"
                               b"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: abc\r\n"),
    "login_fragmented": b"\x01" + message(2, frame(2)[:3], fin=False) + message(9, b"ping")
    + message(0, frame(2)[3:]) + message(2, frame(3, struct.pack("<iii", 5, 6, 1))),
    "logged_in_input": b"\x8f" + message(2, frame(2) + frame(4, struct.pack("<HH", 65, 3)))
    + message(2, frame(5, bytes(12))) + message(8, struct.pack(">H", 1000)),
    "text_message": b"\x81" + message(1, b"hello"),
    "unmasked": b"\x81" + message(2, frame(2), masked=False),
    "huge_length": b"\x81" + b"\x82\xff" + struct.pack(">Q", 1 << 40) + b"\x00\x00\x00\x00"
    + b"\x05\x00\x00\x00\xff\xff\xff\x7f",
    "close_codes": b"\x03" + message(8, b"\x03"),
    "tls_hello": b"\x00" + b"\x16\x03\x01\x00\x05hello",
}


if __name__ == "__main__":
    write_seeds(SEEDS, "web_stream")
