#!/usr/bin/env python3
"""Generates tests/data/encoded_words.tsv: header values encoded as RFC 2047
words by Python's email package, with the text they must decode to.

Each row: the expected UTF-8 text in hex, then the physical lines of the value
(the first after "Subject: ", the others continuation lines), tab-separated.
Texts are seeded random strings in UTF-8, ISO-8859-1 and ISO-8859-2, encoded
with Q and with B, short (one word) and long (several words, folded at 76
columns or left unfolded on one line).
"""
import random
import sys
from email.charset import BASE64, QP, Charset
from email.header import Header

POOLS = {
    "utf-8": "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789äöüßÄÖÜéèçñąęłńśźżαβγδЖжЯя中文字€✓",
    "iso-8859-1": "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789äöüßÄÖÜéèçñåøæ¡¿«»±µ",
    "iso-8859-2": "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789ąęłńśźżĄĘŁŃŚŹŻčřšžýáíé",
}


def random_text(rng, pool, words):
    out = []
    for _ in range(words):
        out.append("".join(rng.choice(pool) for _ in range(rng.randint(1, 9))))
    return " ".join(out)


def encoded_lines(text, charset_name, encoding, folded):
    cs = Charset(charset_name)
    cs.header_encoding = encoding
    value = Header(text, cs, header_name="Subject").encode(maxlinelen=76 if folded else 100000)
    return value.split("\n")


def main():
    rng = random.Random(20261222)
    rows = []
    for charset_name, pool in POOLS.items():
        for encoding in (QP, BASE64):
            for _ in range(60):
                words = rng.choice((1, 2, 3, 12, 30))
                text = random_text(rng, pool, words)
                folded = rng.random() < 0.6
                lines = encoded_lines(text, charset_name, encoding, folded)
                rows.append("\t".join([text.encode("utf-8").hex()] + lines))
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/encoded_words.tsv"
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
