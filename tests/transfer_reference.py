#!/usr/bin/env python3
"""Prints seeded random cases for the transfer decoders, decoded by Python's
binascii/quopri, one per line: "<kind> <encoded hex> <decoded hex>".

kind is b64 (base64), qp0 (quoted-printable, body) or qp1 (header mode).
Decoded texts end before their first NUL, as the decoders' results do.
"""
import base64
import quopri
import random
import sys

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 2045)


def printable_bytes(n):
    pool = b"abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,;=_?\t\n" + bytes(range(0x80, 0x100))
    return bytes(rng.choice(pool) for _ in range(n))


def up_to_nul(data):
    return data.split(b"\0", 1)[0]


def emit(kind, encoded, decoded):
    print(kind, encoded.hex() or "-", up_to_nul(decoded).hex() or "-")


def base64_case():
    data = bytes(rng.randrange(1, 256) if rng.random() < 0.99 else 0
                 for _ in range(rng.randrange(0, 300)))
    encoded = bytearray(base64.b64encode(data))
    # Line breaks, blanks and other bytes outside the alphabet anywhere.
    for _ in range(rng.randrange(0, 12)):
        junk = rng.choice([b"\r\n", b"\n", b" ", b"\t", b"!", b"\x80\xff", b"-"])
        at = rng.randrange(0, len(encoded) + 1)
        encoded[at:at] = junk
    emit("b64", bytes(encoded), base64.b64decode(bytes(encoded), validate=False))


def qp_case(header):
    data = printable_bytes(rng.randrange(0, 300))
    if header:
        data = data.replace(b"\n", b"")
    encoded = quopri.encodestring(data, quotetabs=rng.random() < 0.5, header=header)
    if rng.random() < 0.5:
        encoded = encoded.replace(b"\n", b"\r\n")
    emit("qp1" if header else "qp0", encoded, quopri.decodestring(encoded, header=header))


for _ in range(400):
    base64_case()
for _ in range(300):
    qp_case(False)
    qp_case(True)
