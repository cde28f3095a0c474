#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets from the mail corpus and the test
fixtures: one folder per target under the output folder, one file per seed,
named by its hash.

usage: fuzz_seeds.py CORPUS_DIR FIXTURE_DIR OUT_DIR
"""
import email
import email.policy
import hashlib
import os
import re
import sys

MAX_SEED = 16384   # bytes per seed; longer inputs are cut
MAX_SEEDS = 600    # seeds per target


class Seeds:
    def __init__(self, out):
        self.out = out
        self.count = {}

    def add(self, target, data):
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        if not data or self.count.get(target, 0) >= MAX_SEEDS:
            return
        data = data[:MAX_SEED]
        folder = os.path.join(self.out, target)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, hashlib.sha1(data).hexdigest())
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(data)
            self.count[target] = self.count.get(target, 0) + 1


def messages(corpus):
    for root, _, files in os.walk(corpus):
        if "LICENSES" in root:
            continue
        for name in sorted(files):
            if name.endswith((".md", ".tsv", ".py")):
                continue
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            if data.startswith(b"From "):  # mbox: the messages after each From line
                for part in re.split(rb"\n(?=From )", data):
                    yield part.split(b"\n", 1)[-1]
            else:
                yield data


def split_header(data):
    m = re.search(rb"\r?\n\r?\n", data)
    return (data[: m.start()], data[m.end():]) if m else (data, b"")


def raw(value):
    return str(value).encode("ascii", "surrogateescape") if value is not None else b""


def unfold(value):
    return re.sub(rb"\r?\n[ \t]", b" ", value)


def header_values(header, name):
    pattern = rb"(?im)^" + re.escape(name) + rb":[ \t]*((?:.*)(?:\r?\n[ \t].*)*)"
    return [unfold(v).rstrip(b"\r") for v in re.findall(pattern, header)]


def add_message(seeds, data):
    header, body = split_header(data)
    seeds.add("header_lines", header)
    words = b"\n".join(l for l in header.split(b"\n") if b"=?" in l)
    seeds.add("mimedecode", words)
    for v in header_values(header, b"Date"):
        seeds.add("date", v)
    for v in header_values(header, b"Received")[:1]:
        seeds.add("date", b"Received: " + v + b"\nDate: " + b"".join(header_values(header, b"Date")[:1]))
    content_type = b"".join(header_values(header, b"Content-Type")[:1])
    encoding = b"".join(header_values(header, b"Content-Transfer-Encoding")[:1])
    seeds.add("charset", content_type)
    if b"boundary" in content_type.lower():
        seeds.add("boundary", content_type)
    crlf_body = crlf(body)
    seeds.add("body", folded(header, b"Content-Type") + b"\n" + folded(header, b"Content-Transfer-Encoding")
              + b"\n\n" + crlf_body)
    boundary = re.search(rb'(?i)boundary="?([^";\s]+)', content_type)
    if boundary:
        delimiter = b"--" + boundary.group(1)
        seeds.add("body", content_type + b"\n" + encoding + b"\n" + delimiter + b"\n" + crlf_body)
        seeds.add("walk", bytes([len(body) % 6]) + delimiter + b"\n" + crlf_body)
    seeds.add("header_store", header_program(header))
    digest = hashlib.sha1(data).digest()
    k = int.from_bytes(digest[:2], "big") % 600
    seeds.add("exhaustion", bytes([digest[2] % 8, k >> 8, k & 0xFF]) + header + b"\n\n" + crlf_body)
    add_parts(seeds, data)


def crlf(text):
    return re.sub(rb"(?<!\r)\n", b"\r\n", text)


def folded(header, name):
    """The first value of a field with its folded lines kept apart by
    vertical tabs, as the body target splits them."""
    pattern = rb"(?im)^" + re.escape(name) + rb":[ \t]*((?:.*)(?:\r?\n[ \t].*)*)"
    m = re.search(pattern, header)
    if not m:
        return b""
    return re.sub(rb"\r?\n(?=[ \t])", b"\v", m.group(1)).replace(b"\r", b"")


def header_program(header):
    """A program for the header store target: each header line parsed, then
    the header decoded, written, visited, copied and stamped."""
    program = b""
    for line in header.split(b"\n")[:40]:
        line = line.rstrip(b"\r")[:60].replace(b"\0", b"")
        program += bytes([0, 0, len(line)]) + line
    return program + bytes([15, 16, 10, 0x55, 0, 0, 1, 0x90, 9, 1, 14, 1, 0, 0, 48, 57, 16])


def add_parts(seeds, data):
    try:
        message = email.message_from_bytes(data, policy=email.policy.compat32)
    except Exception:
        return
    for part in message.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=False)
        if not isinstance(payload, str):
            continue
        try:
            payload = payload.encode("ascii", "surrogateescape")
        except UnicodeEncodeError:
            payload = payload.encode("utf-8", "surrogateescape")
        encoding = (part.get("Content-Transfer-Encoding") or "").strip().lower()
        if encoding == "quoted-printable":
            seeds.add("qp", payload)
        elif encoding == "base64":
            seeds.add("base64", payload)
        if part.get_content_type() == "text/html":
            try:
                seeds.add("html", part.get_payload(decode=True) or b"")
            except Exception:
                pass
        charset = part.get_content_charset()
        if charset and part.get_content_maintype() == "text":
            text = part.get_payload(decode=True) or b""
            seeds.add("charset", bytes([len(text) % 18, 7]) + text)


def add_fixtures(seeds, fixtures):
    words = os.path.join(fixtures, "encoded_words.tsv")
    if os.path.exists(words):
        for line in open(words, "rb"):
            columns = line.rstrip(b"\n").split(b"\t")
            seeds.add("mimedecode", b"Subject: " + b"\n".join(columns[1:]))
            for column in columns[1:]:
                m = re.search(rb"\?[qQ]\?(.*)\?=", column)
                if m:
                    seeds.add("qp", m.group(1))
    dates = os.path.join(fixtures, "dates.tsv")
    if os.path.exists(dates):
        for line in open(dates, "rb"):
            if not line.startswith(b"#"):
                seeds.add("date", line.split(b"\t")[0])


def main():
    corpus, fixtures, out = sys.argv[1:4]
    seeds = Seeds(out)
    add_fixtures(seeds, fixtures)
    if os.path.isdir(corpus):
        for data in messages(corpus):
            add_message(seeds, data)
    for target in sorted(seeds.count):
        print(f"{target}: {seeds.count[target]} seeds")


if __name__ == "__main__":
    main()
