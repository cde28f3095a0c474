#!/usr/bin/env python3
"""Times Python's standard library on the jobs of the benchmark suite.

Writes a JSON file in the shape of Google Benchmark's --benchmark_format=json
output, so that bench/report.py reads it like the C++ programs' results:

  python3 bench/python_peers.py --out py.json [--min-time 0.5] [--corpus DIR]

Inputs are made the way the C++ benchmarks make theirs (same sizes, same
kinds of bytes; the random bytes themselves differ): 8 MiB of random bytes in
base64 with CR LF every 76 characters, 8 MiB of German UTF-8 prose in
quoted-printable, the varied header values and dates of bench/make_inputs.py
that words_bench and date_bench read (--inputs DIR, made there when missing),
and the messages of the mail corpus as body_bench reads them (the whole
pipeline is body_python.py's).
"""

import argparse
import base64
import binascii
import email
import email.errors
import email.header
import email.policy
import email.utils
import json
import os
import quopri
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import body_python  # noqa: E402  the corpus and the pipeline of body_bench's Python peer

MIB8 = 8 << 20

GERMAN_WORDS = (
    "ein zu den von im dem nach bei wie oder aber auch noch wenn so hat war man kann alle "
    "neue Firma Kunden und der die das ist nicht mit sich auf eine werden Nachricht heute "
    "morgen Haus Stadt Zeit Jahr wir sie es für über schön Grüße können müssen würde Straße "
    "später Äpfel hören Bücher natürlich Gebäude täglich Qualität Größe Übergänge Mädchen "
    "zurück Tür Brief Anhang bitte Termin nächste Woche schließlich"
).split()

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
    try:
        return str(email.header.make_header(email.header.decode_header(value)))
    except (email.errors.HeaderParseError, LookupError, UnicodeError):
        return value  # a broken word: the raw value, as the other decoders keep it


def parse_date(text):
    try:
        return email.utils.parsedate_to_datetime(text)
    except (TypeError, ValueError):
        return None


def input_lines(folder, name):
    """The lines of an input file of make_inputs.py, made when missing."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     "make_inputs.py"), folder], check=True)
    with open(path, encoding="utf-8", errors="surrogateescape", newline="\n") as f:
        return f.read().split("\n")[:-1]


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
    parser.add_argument("--inputs", required=True, help="folder of make_inputs.py's files")
    args = parser.parse_args()
    t = args.min_time
    word_values = input_lines(args.inputs, "words.txt")
    dates = input_lines(args.inputs, "dates.txt")

    b64 = base64_input()
    qp = qp_input()
    messages = body_python.messages(args.corpus) if os.path.isdir(args.corpus) else []
    word_bytes = sum(len(v.encode("utf-8", "surrogateescape")) for v in word_values)

    results = [
        measure("python/base64/binascii.a2b_base64", lambda: binascii.a2b_base64(b64), t, len(b64)),
        measure("python/qp/quopri.decodestring", lambda: quopri.decodestring(qp), t,
                len(qp)),
        measure("python/words/email.header",
                lambda: [decode_words(v) for v in word_values], t, word_bytes, len(word_values)),
        measure("python/dates/email.utils.parsedate_to_datetime",
                lambda: [parse_date(d) for d in dates], t, 0, len(dates)),
    ]
    if messages:
        results.append(
            measure("python/pipeline/email", lambda: [body_python.pipeline(m) for m in messages], max(t, 1.0),
                    sum(len(m) for m in messages), len(messages)))
    else:
        print("python_peers: no corpus, whole pipeline not timed", file=sys.stderr)

    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"context": {"executable": "python3 " + sys.version.split()[0]},
                   "benchmarks": results}, f, indent=1)


if __name__ == "__main__":
    main()
