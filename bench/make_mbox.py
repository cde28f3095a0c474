#!/usr/bin/env python3
"""Writes an mbox file of about SIZE MiB for timing the command.

    make_mbox.py OUT [SIZE_MIB] [MESSAGE_FOLDER]

The messages are the real ones of MESSAGE_FOLDER (default: the shared corpus
beside the source tree, else examples/), repeated in order until the size is
reached, each behind its own envelope line, body lines beginning with "From "
quoted the mboxrd way.
"""
import pathlib
import re
import sys

SOURCE = pathlib.Path(__file__).resolve().parent.parent
QUOTED = re.compile(rb"^(>*From )", re.M)


def messages(folder):
    files = sorted(p for p in folder.rglob("*") if p.is_file() and p.parent.name != "LICENSES"
                   and p.suffix not in (".py", ".tsv", ".md"))
    for path in files:
        raw = path.read_bytes().replace(b"\r\n", b"\n")
        if raw.startswith(b"\xef\xbb\xbf"):  # a byte order mark only counts at the file's start
            raw = raw[3:]
        if raw.startswith(b"From "):
            raw = raw.split(b"\n", 1)[1] if b"\n" in raw else b""
        if raw:
            yield QUOTED.sub(rb">\1", raw.rstrip(b"\n") + b"\n")


def main():
    out = pathlib.Path(sys.argv[1])
    size = int(sys.argv[2] if len(sys.argv) > 2 else 100) << 20
    folder = pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 else SOURCE.parent / "shared" / "corpus"
    if not folder.is_dir():
        folder = SOURCE / "examples"
    raws = list(messages(folder))
    written = 0
    with open(out, "wb") as f:
        while written < size:
            for raw in raws:
                block = b"From bench@example.org Mon Jan  1 00:00:00 2024\n" + raw + b"\n"
                f.write(block)
                written += len(block)
                if written >= size:
                    break
    print("%s: %d bytes, %d distinct messages" % (out, written, len(raws)))


if __name__ == "__main__":
    main()
