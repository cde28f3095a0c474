#!/usr/bin/env python3
"""Prints seeded random cases for the transfer decoders, decoded by Python's
binascii/quopri, one per line: "<kind> <encoded hex> <decoded hex>".

Base64 texts end in a final group whose spare bits are set at random; some
lose their padding or gain a lone last sextet, which binascii refuses, so
those are read by binascii in their padded form.

With --corpus DIR it prints the base64 texts of the mail corpus instead.

kind is b64 (base64), qp0 (quoted-printable, body) or qp1 (header mode).
Decoded texts end before their first NUL, as the decoders' results do.
"""
import base64
import binascii
import email
import pathlib
import quopri
import random
import re
import sys

rng = random.Random(2045)


def printable_bytes(n):
    pool = b"abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,;=_?\t\n" + bytes(range(0x80, 0x100))
    return bytes(rng.choice(pool) for _ in range(n))


def up_to_nul(data):
    return data.split(b"\0", 1)[0]


def emit(kind, encoded, decoded):
    print(kind, encoded.hex() or "-", up_to_nul(decoded).hex() or "-")


ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def with_spare_bits(encoded):
    """Sets the unused low bits of the last sextet of a padded final group
    at random, as some encoders leave them: they carry no data."""
    pads = len(encoded) - len(encoded.rstrip(b"="))
    if pads == 0:
        return encoded
    at = len(encoded) - pads - 1
    spare = (1 << (2 * pads)) - 1  # 4 bits under "==", 2 under "="
    value = ALPHABET.index(encoded[at]) | (rng.randrange(0, spare + 1) & spare)
    return encoded[:at] + ALPHABET[value:value + 1] + encoded[at + 1:]


def base64_case():
    data = bytes(rng.randrange(1, 256) if rng.random() < 0.99 else 0
                 for _ in range(rng.randrange(0, 300)))
    encoded = bytearray(with_spare_bits(base64.b64encode(data)))
    decoded = binascii.a2b_base64(bytes(encoded))
    shape = rng.random()
    if shape < 0.25:
        # Without the padding: binascii wants it, the decoder does not.
        encoded = bytearray(encoded.rstrip(b"="))
    elif shape < 0.35 and len(encoded) % 4 == 0 and not encoded.endswith(b"="):
        # A lone last sextet, less than a byte, adds nothing.
        encoded.append(rng.choice(ALPHABET))
    # Line breaks, blanks and other bytes outside the alphabet anywhere.
    for _ in range(rng.randrange(0, 12)):
        junk = rng.choice([b"\r\n", b"\n", b" ", b"\t", b"!", b"\x80\xff", b"-"])
        at = rng.randrange(0, len(encoded) + 1)
        encoded[at:at] = junk
    emit("b64", bytes(encoded), decoded)


def qp_case(header):
    data = printable_bytes(rng.randrange(0, 300))
    if header:
        data = data.replace(b"\n", b"")
    encoded = quopri.encodestring(data, quotetabs=rng.random() < 0.5, header=header)
    if rng.random() < 0.5:
        encoded = encoded.replace(b"\n", b"\r\n")
    emit("qp1" if header else "qp0", encoded, quopri.decodestring(encoded, header=header))


def corpus_texts(folder):
    """The encoded text of every "B" encoded word and every base64 body part
    of the mail corpus."""
    word = re.compile(rb"=\?[^?]*\?[Bb]\?([^?]*)\?=")
    for path in sorted(pathlib.Path(folder).rglob("*")):
        if not path.is_file() or "LICENSES" in path.parts or path.suffix in (".md", ".py", ".tsv"):
            continue
        data = path.read_bytes()
        yield from (m.group(1) for m in word.finditer(data))
        for part in email.message_from_bytes(data).walk():
            payload = part.get_payload()
            if (not part.is_multipart() and isinstance(payload, str) and
                    str(part.get("Content-Transfer-Encoding", "")).strip().lower() == "base64"):
                yield payload.encode("latin-1", "replace")


def corpus_cases(folder):
    """The corpus's base64 texts as binascii reads them with their padding
    completed, as Python's email package completes it.  Texts with "=" before
    their end (binascii stops there) or a lone last sextet (binascii refuses
    it) are left out."""
    for text in corpus_texts(folder):
        data = bytes(c for c in text if c in ALPHABET)
        if b"=" in text.rstrip(b"= \t\r\n") or len(data) % 4 == 1:
            continue
        emit("b64", text, binascii.a2b_base64(data + b"=" * (-len(data) % 4)))


if len(sys.argv) > 2 and sys.argv[1] == "--corpus":
    corpus_cases(sys.argv[2])
    sys.exit(0)
for _ in range(2000):
    base64_case()
for _ in range(300):
    qp_case(False)
    qp_case(True)
