#!/usr/bin/env python3
"""Times mailview --parts --json and --extract all over hostile messages of
growing size: nanoseconds per byte and peak memory (maximum resident set),
the fastest of several runs, so that cost against size can be seen.

    parts_bench.py COMMAND [--runs R]

The messages: many small parts, deep nesting with many delimiter lines of
the enclosing multiparts, one file name of the whole size, and RFC 2231
sections of one name; each at 1, 4 and 16 MiB.  Needs GNU time
(/usr/bin/time) for the memory figure.
"""
import os
import subprocess
import sys
import tempfile

from command_bench import timed  # wall time and GNU time's peak of one run

MIB = 1 << 20


def many_parts(size):
    part = b"--b\nContent-Type: text/plain; name=\"x\"\n\nx\n"
    return b"Content-Type: multipart/mixed; boundary=b\n\n" + part * (size // len(part)) + b"--b--\n"


def deep_nesting(size):
    head = b"".join(b"Content-Type: multipart/mixed; boundary=b%d\n\n--b%d\n" % (i, i)
                    for i in range(60))
    return head + b"\n" + b"--b1x\n" * ((size - len(head)) // 6)


def long_name(size):
    return (b"Content-Type: application/octet-stream; name=\"" + b"=?a?q?../" * (size // 9) +
            b"\"\n\nx\n")


def name_sections(size):
    section = b"filename*%d*=utf-8''%%2F%%2E;"
    count = size // 30
    return (b"Content-Disposition: attachment; " +
            b"".join(section % i for i in range(count)) + b"\n\nx\n")


SHAPES = [("many parts", many_parts), ("deep nesting", deep_nesting),
          ("1 long name", long_name), ("name sections", name_sections)]


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    command = args[0]
    print("%-14s %6s %-22s %9s %9s" % ("message", "MiB", "run", "ns/byte", "peak MiB"))
    with tempfile.TemporaryDirectory() as folder:
        for name, make in SHAPES:
            for mib in (1, 4, 16):
                path = os.path.join(folder, "message.eml")
                data = make(mib * MIB)
                with open(path, "wb") as f:
                    f.write(data)
                rows = [("--parts --json", [command, "--parts", "--json", path]),
                        ("--extract all", [command, "--extract", "all", "--output",
                                           os.path.join(folder, "out"), path])]
                for label, argv in rows:
                    best = None
                    for _ in range(runs):
                        subprocess.run(["rm", "-rf", os.path.join(folder, "out")])
                        result = timed(argv)
                        best = result if best is None or result[0] < best[0] else best
                    print("%-14s %6d %-22s %9.1f %9.1f" % (name, mib, label,
                                                           best[0] * 1e9 / len(data),
                                                           best[1] / 1024))


if __name__ == "__main__":
    main()
