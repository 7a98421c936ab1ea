#!/usr/bin/env python3
"""Writes the seed inputs of the TLS stream fuzz target into fuzz/corpus/tls_stream/.
Byte 0: bits 0-6 = piece size - 1, bit 7 = a real handshake first; then the peer's byte stream."""
import ssl

from seed_files import write_seeds


def client_hello(maximum=ssl.TLSVersion.TLSv1_3):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = maximum
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    session = context.wrap_bio(incoming, outgoing)
    try:
        session.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def record(kind, body, version=b"\x03\x03"):
    return bytes([kind]) + version + len(body).to_bytes(2, "big") + body


SEEDS = {
    "client_hello_whole": b"\x7f" + client_hello(),
    "client_hello_in_bytes": b"\x00" + client_hello(),
    "old_version": b"\x7f" + client_hello(ssl.TLSVersion.TLSv1_2),
    "garbage_after_first_byte": b"\x7f\x16GET / HTTP/1.1\r\n\r\n",
    "huge_record": b"\x7f" + b"\x16\x03\x01\xff\xff" + b"\x01" * 20,
    "cut_record": b"\x03" + client_hello()[:40],
    "plaintext": b"\x7f" + b"\x00\x00\x00\x00\x2c\x00\x00\x00" + bytes(44),
    # After a handshake: records that fail to decrypt, an alert, a second ClientHello.
    "open_bad_record": b"\xff" + record(23, bytes(40)),
    "open_alert": b"\xff" + record(21, b"\x02\x28"),
    "open_second_hello": b"\xff" + client_hello(),
    "open_huge": b"\xff" + b"\x17\x03\x03\xff\xff",
}

if __name__ == "__main__":
    write_seeds(SEEDS, "tls_stream")
