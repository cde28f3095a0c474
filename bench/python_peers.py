#!/usr/bin/env python3
"""Times Python's standard library on the jobs of the benchmark suite.

Writes a JSON file in the shape of Google Benchmark's --benchmark_format=json
output, so that bench/report.py reads it like the C++ programs' results:

  python3 bench/python_peers.py --out py.json [--min-time 0.5] [--corpus DIR]

Inputs are made the way the C++ benchmarks make theirs (same sizes, same
kinds of bytes; the random bytes themselves differ): 8 MiB of random bytes in
base64 with CR LF every 76 characters, 8 MiB of German UTF-8 prose in
quoted-printable, the encoded-word values and mail dates of words_bench and
date_bench, and the messages of the mail corpus as body_bench reads them
(the whole road is body_python.py's).
"""

import argparse
import base64
import binascii
import email
import email.header
import email.policy
import email.utils
import json
import os
import quopri
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import body_python  # noqa: E402  the corpus and the road of body_bench's Python peer

MIB8 = 8 << 20

GERMAN_WORDS = (
    "ein zu den von im dem nach bei wie oder aber auch noch wenn so hat war man kann alle "
    "neue Firma Kunden und der die das ist nicht mit sich auf eine werden Nachricht heute "
    "morgen Haus Stadt Zeit Jahr wir sie es für über schön Grüße können müssen würde Straße "
    "später Äpfel hören Bücher natürlich Gebäude täglich Qualität Größe Übergänge Mädchen "
    "zurück Tür Brief Anhang bitte Termin nächste Woche schließlich"
).split()

# The values of bench/words_bench.cpp.
WORD_VALUES = [
    "=?UTF-8?Q?Einladung_zur_Jahresversammlung_am_F=C3=BCnften?=",
    "=?iso-8859-1?Q?Gr=FC=DFe_aus_M=FCnchen_und_sch=F6ne_Feiertage?=",
    "=?utf-8?B?V2ljaHRpZ2U6IMOEbmRlcnVuZyBkZXIgw5ZmZm51bmdzemVpdGVu?=",
    "Re: =?ISO-8859-2?Q?Zam=F3wienie_nr_4711_zosta=B3o_wys=B3ane?=",
    "=?utf-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen.mueller@example.de>",
    "=?windows-1252?Q?Ren=E9e_Fran=E7ois?= <renee@example.fr>, bob@example.org",
    "Quarterly report for the second half of the year, plain ASCII only",
    "=?UTF-8?B?0J/RgNC40LLQtdGCINC40Lcg0JzQvtGB0LrQstGL?= =?UTF-8?B?IQ==?=",
]

# The dates of bench/date_bench.cpp.
DATES = [
    "Tue, 15 Nov 2016 08:12:31 +0100",
    "Mon, 2 Jan 2006 03:04:05 +0100",
    "Wed, 01 Jan 2020 10:00:00 +0000",
    "Thu, 29 Feb 2024 23:59:59 -0800",
    "Fri, 13 Mar 2015 12:30:45 +0530",
    "Sat, 31 Dec 2022 18:00:00 GMT",
    "Sun, 07 Jul 2019 06:45:12 -0400 (EDT)",
    "Mon, 10 Oct 2011 14:22:01 +0200 (CEST)",
    "12 Aug 2018 09:15:00 +0000",
    "Tue, 4 Apr 2017 17:05:33 PST",
    "Wed, 21 Jun 2023 11:11:11 +0100",
    "Thu, 05 Sep 2013 20:40:50 -0500",
    "Fri, 18 May 2012 07:07:07 UT",
    "Sat, 26 Nov 2016 03:33:03 +0900",
    "Sun, 14 Feb 2021 16:16:16 -0300",
    "Mon, 30 Jan 2006 00:00:59 EST",
]


def base64_input():
    rng = random.Random(64)
    data = rng.randbytes(MIB8)
    return base64.encodebytes(data).replace(b"\n", b"\r\n")


def german_prose(size):
    rng = random.Random(1)
    lines, line, length = [], [], 0
    total = 0
    while total < size:
        word = rng.choice(GERMAN_WORDS)
        if rng.randrange(9) == 0:
            word += "." if rng.randrange(4) else ","
        if length + len(word) + 1 > 72:
            lines.append(" ".join(line))
            total += len(lines[-1].encode()) + 2
            line, length = [], 0
        line.append(word)
        length += len(word) + 1
    return "\r\n".join(lines).encode()


def qp_input():
    """German prose in quoted-printable: bytes from 0x80 and "=" escaped,
    soft line breaks before 76 columns, as transfer_bench writes it."""
    out = bytearray()
    column = 0
    for c in german_prose(MIB8):
        if c in (13, 10):
            out.append(c)
            column = 0
            continue
        escape = c >= 0x80 or c == 0x3D
        if column + (3 if escape else 1) > 75:
            out += b"=\r\n"
            column = 0
        if escape:
            out += b"=%02X" % c
            column += 3
        else:
            out.append(c)
            column += 1
    return bytes(out)


def decode_words(value):
    return str(email.header.make_header(email.header.decode_header(value)))


def parse_date(text):
    try:
        return email.utils.parsedate_to_datetime(text)
    except (TypeError, ValueError):
        return None


def measure(name, work, min_time, size_bytes=0, items=0):
    """Runs work() until min_time seconds have passed; one entry per work()."""
    work()  # warm-up
    iterations, start = 0, time.perf_counter()
    cpu_start = time.process_time()
    while True:
        work()
        iterations += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_time:
            break
    cpu = time.process_time() - cpu_start
    entry = {
        "name": name,
        "run_name": name,
        "run_type": "iteration",
        "iterations": iterations,
        "real_time": elapsed / iterations * 1e9,
        "cpu_time": cpu / iterations * 1e9,
        "time_unit": "ns",
    }
    if size_bytes:
        entry["bytes_per_second"] = size_bytes * iterations / cpu
    if items:
        entry["items_per_second"] = items * iterations / cpu
    return entry


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--min-time", type=float, default=0.5)
    parser.add_argument("--corpus", default=body_python.default_corpus())
    args = parser.parse_args()
    t = args.min_time

    b64 = base64_input()
    qp = qp_input()
    messages = body_python.messages(args.corpus) if os.path.isdir(args.corpus) else []
    word_bytes = sum(len(v) for v in WORD_VALUES)

    results = [
        measure("python/base64/binascii.a2b_base64", lambda: binascii.a2b_base64(b64), t, len(b64)),
        measure("python/qp/quopri.decodestring", lambda: quopri.decodestring(qp), t,
                len(qp)),
        measure("python/words/email.header",
                lambda: [decode_words(v) for v in WORD_VALUES], t, word_bytes, len(WORD_VALUES)),
        measure("python/dates/email.utils.parsedate_to_datetime",
                lambda: [parse_date(d) for d in DATES], t, 0, len(DATES)),
    ]
    if messages:
        results.append(
            measure("python/road/email", lambda: [body_python.road(m) for m in messages], max(t, 1.0),
                    sum(len(m) for m in messages), len(messages)))
    else:
        print("python_peers: no corpus, whole road not timed", file=sys.stderr)

    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"context": {"executable": "python3 " + sys.version.split()[0]},
                   "benchmarks": results}, f, indent=1)


if __name__ == "__main__":
    main()
